// CalCompo and CalOpera: the calls the host makes for every element at
// every iteration of its solver, and their floors.
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

#include "cases.h"

namespace bench {

namespace {

using CalcFn = decltype(::CalCompo)*;
using OperaFn = decltype(::CalOpera)*;

#define BENCH_CALC_PARAMS                                                                          \
    [[maybe_unused]] uint16_t Request, [[maybe_unused]] ComponentRecord *const *Components,        \
        ElementRecord *const *Elements, [[maybe_unused]] uint16_t Language,                        \
        [[maybe_unused]] HostModuleEntry *const *Modules, int32_t ElementIndex,                    \
        double *const *Currents, [[maybe_unused]] double *const *Voltages, double *Result,         \
        double *const *Solution, int32_t Branch, [[maybe_unused]] double *const *PreviousCurrents, \
        uint64_t, [[maybe_unused]] double Time, uint64_t, [[maybe_unused]] double TimeStep,        \
        uint64_t, [[maybe_unused]] WxChar *Messages, [[maybe_unused]] int32_t MessagesCapacity,    \
        uint64_t, [[maybe_unused]] uint16_t *Behaviour, [[maybe_unused]] double *const *Parameters

constexpr double kTwoPi = 6.283185307179586;

// The current of an inductance over the time step, or through 0.01 ohm in
// the host's resistive mode.
inline double inductance_current(const ElementRecord& e, double u, double dt, double previous,
                                 bool resistive) {
    return resistive ? u / 0.01 : u * dt / e.Values[0] + previous;
}

uint8_t floor_inductor_request(BENCH_CALC_PARAMS) {
    floor_enter();
    const ElementRecord& e = (*Elements)[ElementIndex];
    const double u = (*Solution)[Branch];
    const double i =
        inductance_current(e, u, TimeStep, (*PreviousCurrents)[Branch], (*Parameters)[19] == 2.0);
    (*Voltages)[Branch] = u;
    (*Currents)[Branch] = i;
    *Result = Request == 1 ? u : i;
    floor_leave();
    return 0;
}

// The destruction message, as the export writes it for the over-rated
// inductor; captured from the library once.
std::u16string destruction_message;

uint8_t floor_inductor_check(BENCH_CALC_PARAMS) {
    floor_enter();
    const ElementRecord& e = (*Elements)[ElementIndex];
    const double u = (*Solution)[Branch];
    const bool resistive = (*Parameters)[19] == 2.0;
    const double i = inductance_current(e, u, TimeStep, (*PreviousCurrents)[Branch], resistive);
    *Result = i;
    (*Currents)[Branch] = i;
    if (resistive) {
        *Behaviour = 4;
    } else {
        const double rating = e.Values[1];
        if (rating != 0 && std::fabs(u * i) > rating) {
            std::size_t n = 0;
            while (n < static_cast<std::size_t>(MessagesCapacity) && Messages[n] != 0) ++n;
            const std::size_t room = static_cast<std::size_t>(MessagesCapacity) - n;
            const std::size_t units = std::min(room, destruction_message.size());
            std::memcpy(Messages + n, destruction_message.data(), units * sizeof(WxChar));
            Messages[n + units] = 0;
        }
        *Behaviour = 2;
    }
    floor_leave();
    return 0;
}

uint8_t floor_transformer_request(BENCH_CALC_PARAMS) {
    floor_enter();
    const ElementRecord& e = (*Elements)[ElementIndex];
    const double v = e.Values[1] * std::sin(e.Values[3] * kTwoPi * Time);
    const double u = (*Solution)[Branch];
    (*Currents)[Branch] = u;
    (*Voltages)[Branch] = v;
    *Result = Request == 1 ? v : u;
    floor_leave();
    return 0;
}

uint8_t floor_operating_values(ComponentRecord* const*, ElementRecord* const* Elements, uint64_t,
                               uint64_t, uint16_t, HostModuleEntry* const*, int32_t ElementIndex,
                               uint64_t, OperatingRecord* Operating, uint64_t, uint64_t, uint64_t,
                               uint64_t, uint64_t, uint64_t, double* const*) {
    floor_enter();
    const ElementRecord& e = (*Elements)[ElementIndex];
    OperatingRecord& r = *Operating;
    r.Resistance = r.Aux1 = r.SourceVoltage = 0;
    r.Aux4 = r.Aux5 = r.Aux6 = r.Aux7 = 0;
    r.AuxWord = 0;
    std::memset(r.AuxValueA, 0, sizeof r.AuxValueA);
    std::memset(r.AuxValueB, 0, sizeof r.AuxValueB);
    r.AuxCodeA = r.AuxCodeB = -1;
    r.Inductance = e.Values[0];
    floor_leave();
    return 0;
}

// The honest floors: besides the request's arithmetic, the work every step
// call must do, done by the tightest code. The caller's language is stored
// for the texts (a release store), the module list is walked to the
// component manager's switch (names compared unit by unit, letters folded,
// left at the first unit that differs), the switch is range-checked, every
// index is checked against its array's count before the access, and the
// element type and the request are dispatched.
std::atomic<std::uint16_t> floor_language{0};

template <class T>
T& checked(T* const* reference, std::int64_t index) {
    T* first = *reference;
    if (first == nullptr || index < 0 ||
        index >= reinterpret_cast<const WxArrayHeader*>(reinterpret_cast<const char*>(first) -
                                                        sizeof(WxArrayHeader))
                     ->Count)
        floor_broken();
    return first[index];
}

bool is_manager(const HostModuleEntry& m) {
    constexpr char16_t kName[] = u"partmgr.dll";
    for (std::size_t i = 0; i < 11; ++i) {
        char16_t c = m.ModuleName[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kName[i]) return false;
    }
    return m.ModuleName[11] == 0;
}

// The switch is on for the element: the walk and the adjusted value's bounds.
bool switch_on(HostModuleEntry* const* modules, double* const* blocks,
               const ComponentRecord& component) {
    std::int64_t owners = 0;
    for (std::int64_t i = 0;; ++i) {
        const HostModuleEntry& m = checked(modules, i);
        owners += (m.Flags & 8u) != 0;
        if (m.ModuleHandle != 0 && !is_manager(m)) continue;
        if (m.ModuleHandle == 0 || owners == 0) return false;
        const double value = checked(blocks, 30 * owners);
        if (!(value > -1.0 && value < 65536.0)) floor_broken();
        const double adjusted = component.AdjustedValue;
        return static_cast<std::uint16_t>(value) != 0 && !(adjusted > 1e20 || adjusted < 1e-20);
    }
}

uint8_t honest_inductor(BENCH_CALC_PARAMS) {
    floor_enter();
    floor_language.store(Language, std::memory_order_release);
    const ElementRecord& e = checked(Elements, ElementIndex);
    const ComponentRecord& c = checked(Components, e.ComponentIndex);
    const bool on = switch_on(Modules, Parameters, c);
    if (e.ElementType > 1 || (Request != 2 && Request != 5)) floor_broken();  // not timed
    const double inductance =
        e.ElementType == 1 ? (on ? c.AdjustedValue : e.Values[0] * e.Values[3] / 100) : e.Values[0];
    const double u = checked(Solution, Branch);
    const bool resistive = checked(Parameters, 19) == 2.0;
    const double i =
        resistive ? u / 0.01 : u * TimeStep / inductance + checked(PreviousCurrents, Branch);
    *Result = i;
    if (Request == 5) {
        checked(Currents, Branch) = i;
        if (resistive) {
            *Behaviour = 4;
        } else {
            const double rating = e.Values[1];
            if (rating != 0 && std::fabs(u * i) > rating) floor_broken();  // not timed
            *Behaviour = 2;
        }
    } else {
        checked(Voltages, Branch) = u;
        checked(Currents, Branch) = i;
    }
    floor_leave();
    return 0;
}

struct StepRequest {
    std::uint16_t request;
    std::int32_t element;
    // The host empties its message buffer before each call, so that every
    // check request over the rating appends its message anew.
    bool empty_messages;
    bool long_module_list = false;
};

void calc(Host& h, CalcFn fn, const StepRequest& r) {
    if (r.empty_messages) h.messages[0] = 0;
    fn(r.request, h.components.ref(), h.elements.ref(), kEnglish,
       r.long_module_list ? h.long_modules.ref() : h.modules.ref(), r.element, h.currents.ref(),
       h.voltages.ref(), &h.result, h.solution.ref(), kBranch, h.previous.ref(), 0, h.time, 0,
       h.time_step, 0, h.messages.data(), kMessagesCapacity, 0, &h.behaviour, h.blocks.ref());
}

// What a step call leaves for the host to take.
std::string step_outputs(const Host& h) {
    std::ostringstream out;
    out.precision(17);
    out << "Result " << h.result << ", Currents " << h.currents[kBranch] << ", Voltages "
        << h.voltages[kBranch] << ", Behaviour " << h.behaviour << ", Messages "
        << quoted(text_of(h.messages.data()));
    return out.str();
}

void clear_step_outputs(Host& h) {
    h.result = -7;
    h.currents[kBranch] = -7;
    h.voltages[kBranch] = -7;
    h.behaviour = 0xA5A5;
    h.messages[0] = 0;
}

Case step_case(Host& h, std::string name, StepRequest r, CalcFn floor) {
    CalcFn subject = h.library.CalCompo;
    Case c;
    c.name = std::move(name);
    c.absent = subject == nullptr;
    c.subject = [&h, subject, r](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) calc(h, subject, r);
    };
    c.floor = [&h, floor, r](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) calc(h, floor, r);
    };
    c.disagreement = [&h, subject, floor, r]() -> std::string {
        clear_step_outputs(h);
        calc(h, subject, r);
        const std::string library = step_outputs(h);
        clear_step_outputs(h);
        calc(h, floor, r);
        const std::string floor_outputs = step_outputs(h);
        if (library == floor_outputs) return "";
        return "library: " + library + "\n    floor:   " + floor_outputs;
    };
    return c;
}

std::string operating_outputs(const OperatingRecord& r) {
    return std::string(reinterpret_cast<const char*>(&r), 100);
}

}  // namespace

std::vector<Case> step_cases(Host& h) {
    if (h.library.CalCompo != nullptr) {
        // The message the floor copies: what the library appends for the
        // over-rated inductor.
        h.messages[0] = 0;
        calc(h, h.library.CalCompo, {5, kOverRated, true});
        destruction_message = text_of(h.messages.data());
    }
    std::vector<Case> cases = {
        step_case(h, "CalCompo request 2, inductor", {2, kInductor, false}, floor_inductor_request),
        step_case(h, "CalCompo request 2, inductor, honest floor", {2, kInductor, false},
                  honest_inductor),
        step_case(h, "CalCompo request 5, inductor, no message", {5, kInductor, false},
                  floor_inductor_check),
        step_case(h, "CalCompo request 5, inductor, honest floor", {5, kInductor, false},
                  honest_inductor),
        step_case(h, "CalCompo request 2, manager at entry 16", {2, kInductor, false, true},
                  floor_inductor_request),
        step_case(h, "CalCompo request 1, mains transformer", {1, kTransformer, false},
                  floor_transformer_request),
        step_case(h, "CalCompo request 5, message appended", {5, kOverRated, true},
                  floor_inductor_check),
    };

    OperaFn subject = h.library.CalOpera;
    auto operating = std::make_shared<OperatingRecord>();
    const auto opera = [&h, operating](OperaFn fn) {
        fn(h.components.ref(), h.elements.ref(), 0, 0, kEnglish, h.modules.ref(), kInductor, 0,
           operating.get(), 0, 0, 0, 0, 0, 0, h.blocks.ref());
    };
    Case c;
    c.name = "CalOpera, inductor";
    c.absent = subject == nullptr;
    c.subject = [opera, subject](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) opera(subject);
    };
    c.floor = [opera](std::int64_t n) {
        for (std::int64_t i = 0; i < n; ++i) opera(floor_operating_values);
    };
    c.disagreement = [opera, subject, operating]() -> std::string {
        *operating = kit::patterned<OperatingRecord>();
        opera(subject);
        const std::string library = operating_outputs(*operating);
        *operating = kit::patterned<OperatingRecord>();
        opera(floor_operating_values);
        return library == operating_outputs(*operating) ? "" : "the operating records differ";
    };
    cases.push_back(std::move(c));
    return cases;
}

std::vector<CountedCall> counted_calls(Host& h) {
    std::vector<CountedCall> calls;
    const auto add = [&](std::string name, StepRequest r, bool appends) {
        calls.push_back({std::move(name), [&h, r] { calc(h, h.library.CalCompo, r); }, appends});
    };
    add("CalCompo request 1, inductor", {1, kInductor, false}, false);
    add("CalCompo request 2, inductor", {2, kInductor, false}, false);
    add("CalCompo request 5, inductor under its rating", {5, kInductor, false}, false);
    add("CalCompo request 1, mains transformer", {1, kTransformer, false}, false);
    add("CalCompo request 2, mains transformer", {2, kTransformer, false}, false);
    add("CalCompo request 5, mains transformer under its rating", {5, kTransformer, false}, false);
    add("CalCompo request 5, message appended", {5, kOverRated, true}, true);
    return calls;
}

}  // namespace bench
