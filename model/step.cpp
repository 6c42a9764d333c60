// CalCompo: one time step of the library's own elements. An inductance
// integrates its branch voltage over the time step into its current; the
// mains transformer is a sine voltage source. On the check request the part
// is tested against its rating and a destroyed part is reported by a
// message appended to the host's buffer.
//
// A step that appends no message allocates nothing, formats nothing and
// reads no regional setting: the host calls this for every element at every
// iteration.
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/host_views.h"
#include "frame/locked_entry.h"
#include "frame/state.h"
#include "frame/texts.h"
#include "model/manager_switch.h"
#include "platform/seam.h"

namespace wx {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// In the host's resistive mode an inductance stands for this resistance.
constexpr double kModeResistance = 0.01;
constexpr std::int64_t kModeValueIndex = 19;
constexpr double kResistiveMode = 2.0;

// Behaviour codes reported on the check request and on request 6.
constexpr std::uint16_t kBehaviourSource = 1;
constexpr std::uint16_t kBehaviourIntegrated = 2;
constexpr std::uint16_t kBehaviourResistive = 4;

// Texts of the destruction messages.
constexpr std::uint16_t kInductorStart = 102, kInductorEnd = 106;
constexpr std::uint16_t kTransformerStart = 107, kTransformerEnd = 108;

// CalCompo's arguments in their call slots (see frame/locked_entry.h).
struct StepCall {
    alignas(8) std::uint16_t request;
    alignas(8) HostArray<ComponentRecord> components;
    alignas(8) HostArray<ElementRecord> elements;
    alignas(8) std::uint16_t language;
    alignas(8) HostArray<HostModuleEntry> modules;
    alignas(8) std::int32_t element_index;
    alignas(8) HostArray<double> currents;
    alignas(8) HostArray<double> voltages;
    alignas(8) double* result;
    alignas(8) HostArray<double> solution;
    alignas(8) std::int32_t branch;
    alignas(8) HostArray<double> previous_currents;
    alignas(8) std::uint64_t unused_12;
    alignas(8) double time;
    alignas(8) std::uint64_t unused_14;
    alignas(8) double time_step;
    alignas(8) std::uint64_t unused_16;
    alignas(8) WxChar* messages;
    alignas(8) std::int32_t messages_capacity;
    alignas(8) std::uint64_t unused_19;
    alignas(8) std::uint16_t* behaviour;
    alignas(8) HostArray<double> parameter_blocks;
};
static_assert(offsetof(StepCall, language) == argument_slot(3));
static_assert(offsetof(StepCall, modules) == argument_slot(4));
static_assert(offsetof(StepCall, time) == argument_slot(13));
static_assert(offsetof(StepCall, time_step) == argument_slot(15));
static_assert(offsetof(StepCall, messages_capacity) == argument_slot(18));
static_assert(offsetof(StepCall, parameter_blocks) == argument_slot(21));
static_assert(sizeof(StepCall) == argument_slot(22));

// The tail of the host's message buffer behind its present text: takes at
// most `room` units and always ends with a NUL.
class MessageTail {
public:
    MessageTail(WxChar* at, std::size_t room) : at_(at), room_(room) {}

    void put(char16_t unit) {
        if (room_ == 0) return;
        *at_++ = unit;
        --room_;
        last_ = unit;
    }
    // One blank between two pieces of the message where neither side has
    // white space of its own, in languages that separate words by blanks.
    void join(char16_t next, bool spaced) {
        if (spaced && last_ != 0 && next != 0 && !is_white_space(last_) && !is_white_space(next))
            put(u' ');
    }
    void put(std::u16string_view text) {
        for (char16_t unit : text) put(unit);
    }
    void put_decimal(unsigned value) {
        char16_t digits[10];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n != 0) put(digits[--n]);
    }

    // The power in the form "0.00e-0": three significant digits rounded
    // half away from zero, the user's decimal separator after the first,
    // and the exponent without leading zeros or a plus sign.
    void put_power(double p) {
        if (!std::isfinite(p)) {
            put(u"INF");
            return;
        }
        // Twenty digits after the first leave no doubt about how the third
        // one rounds: a double of normal size never lies that close to a
        // halfway point unless it is exactly on it. p is never negative.
        constexpr int kDigits = 20;
        char text[40];
        const std::to_chars_result end =
            std::to_chars(text, text + sizeof text, p, std::chars_format::scientific, kDigits);
        unsigned mantissa =
            static_cast<unsigned>((text[0] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0'));
        if (text[4] >= '5') ++mantissa;
        const char* e = text + 2 + kDigits;  // "d." and the digits, then 'e'
        const bool negative = e[1] == '-';
        int exponent = 0;
        for (const char* c = e + 2; c < end.ptr; ++c) exponent = exponent * 10 + (*c - '0');
        if (negative) exponent = -exponent;
        if (mantissa == 1000) {
            mantissa = 100;
            ++exponent;
        }
        put(static_cast<char16_t>(u'0' + mantissa / 100));
        put(platform::decimal_separator());
        put(static_cast<char16_t>(u'0' + mantissa / 10 % 10));
        put(static_cast<char16_t>(u'0' + mantissa % 10));
        put(u'e');
        if (exponent < 0) put(u'-');
        put_decimal(static_cast<unsigned>(exponent < 0 ? -exponent : exponent));
    }

    void finish() { *at_ = 0; }

private:
    WxChar* at_;
    std::size_t room_;
    char16_t last_ = 0;  // the last unit of the message put so far
};

// Appends "start, designator, end, P;" behind the host's text, cut to the
// capacity, which counts no terminator: the buffer holds capacity + 1 units.
// A text that already reaches the capacity is left as it is; the buffer is
// read no further than that.
void report_destruction(const StepCall& call, const ComponentRecord& component, bool transformer,
                        double power) {
    require(call.messages_capacity >= 0);
    const auto capacity = static_cast<std::size_t>(call.messages_capacity);
    if (capacity == 0) return;
    require_address(call.messages);
    std::size_t length = 0;
    while (length < capacity && call.messages[length] != 0) ++length;
    if (length == capacity) return;

    const std::u16string_view start = local_text(transformer ? kTransformerStart : kInductorStart);
    const std::u16string_view end = local_text(transformer ? kTransformerEnd : kInductorEnd);
    const std::u16string_view prefix = area_text(component.NamePrefix);
    const bool spaced = spaces_words();
    MessageTail tail(call.messages + length, capacity - length);
    tail.put(start);
    // The designator starts with its prefix, or with the number's first digit.
    tail.join(prefix.empty() ? u'0' : prefix.front(), spaced);
    tail.put(prefix);
    tail.put_decimal(component.Number);
    tail.join(end.empty() ? 0 : end.front(), spaced);
    tail.put(end);
    tail.join(u'0', spaced);  // the power starts with a digit, or "INF"
    tail.put_power(power);
    tail.put(u';');
    tail.finish();
}

// The destruction test: a rating of 0 means none, and the power is then not
// even worked out; only a power strictly above the rating destroys the part,
// so a rating that is not a number never does.
template <class Power>
void test_rating(const StepCall& call, const ComponentRecord& component, bool transformer,
                 double rating, Power power) {
    if (rating == 0) return;
    const double p = power();
    if (p > rating) report_destruction(call, component, transformer, p);
}

bool resistive_mode(const StepCall& call) {
    return call.parameter_blocks.at(kModeValueIndex) == kResistiveMode;
}

void step_inductance(const StepCall& call, const SwitchedElement& e, double inductance) {
    const std::int32_t b = call.branch;
    switch (call.request) {
        case 1:
        case 2:
        case 5:
            break;
        case 3:
        case 4:
            *call.result = 0;
            return;
        case 6:
            *call.behaviour = kBehaviourResistive;
            return;
        default:
            return;
    }
    const double u = call.solution.at(b);
    const bool resistive = resistive_mode(call);
    const double i = resistive ? u / kModeResistance
                               : u * call.time_step / inductance + call.previous_currents.at(b);
    if (call.request == 5) {
        *call.result = i;
        call.currents.at(b) = i;
        if (resistive) {
            *call.behaviour = kBehaviourResistive;
            return;
        }
        test_rating(call, e.component, false, e.element.Values[1],
                    [&] { return std::fabs(u * i); });
        *call.behaviour = kBehaviourIntegrated;
        return;
    }
    call.voltages.at(b) = u;
    call.currents.at(b) = i;
    *call.result = call.request == 1 ? u : i;
}

void step_mains_transformer(const StepCall& call, const SwitchedElement& e, double amplitude) {
    const std::int32_t b = call.branch;
    const auto source_voltage = [&] {
        return amplitude * std::sin(e.element.Values[3] * kTwoPi * call.time);
    };
    switch (call.request) {
        case 1:
        case 2: {
            const double v = source_voltage();
            const double u = call.solution.at(b);
            call.currents.at(b) = u;
            call.voltages.at(b) = v;
            *call.result = call.request == 1 ? v : u;
            return;
        }
        case 3:
        case 4:
            *call.result = 0;
            return;
        case 5: {
            const double v = source_voltage();
            *call.result = v;
            test_rating(call, e.component, true, e.element.Values[2],
                        [&] { return std::fabs(v * call.solution.at(b)); });
            *call.behaviour = kBehaviourSource;
            return;
        }
        case 6:
            *call.behaviour = kBehaviourResistive;
            return;
        default:
            return;
    }
}

// The outputs a request of the library's own elements writes: the result on
// requests 1 to 5, the behaviour on 5 and 6. Each is checked before anything
// of the step is written.
void require_outputs(const StepCall& call) {
    if (call.request >= 1 && call.request <= 5) require_address(call.result);
    if (call.request == 5 || call.request == 6) require_address(call.behaviour);
}

void step(const StepCall& call) {
    const SwitchedElement e =
        switched_element(call.modules, call.parameter_blocks, call.elements, call.element_index,
                         call.components, kStepAdjustedBounds);
    switch (e.element.ElementType) {
        case kSimpleInductor:
        case kVariableInductor:
            require_outputs(call);
            step_inductance(call, e, effective_inductance(e));
            return;
        case kMainsTransformer:
            require_outputs(call);
            step_mains_transformer(call, e, effective_amplitude(e));
            return;
        default:
            return;
    }
}

}  // namespace

}  // namespace wx

// The locked core of CalCompo, called by its entry under LibraryLock.
extern "C" wx::LockedOutcome wx_step_locked(const void* arguments) noexcept {
    const auto& call = *static_cast<const wx::StepCall*>(arguments);
    return wx::locked_outcome([&call]() -> std::uint8_t {
        wx::state::store_language(call.language);
        wx::step(call);
        return 0;
    });
}

// Under Windows the export is its entry in platform/win32/locked_entries_win32.cpp.
#ifndef _WIN32
WX_API uint8_t CalCompo(uint16_t Request, ComponentRecord* const* Components,
                        ElementRecord* const* Elements, uint16_t Language,
                        HostModuleEntry* const* Modules, int32_t ElementIndex,
                        double* const* Currents, double* const* Voltages, double* Result,
                        double* const* Solution, int32_t Branch, double* const* PreviousCurrents,
                        uint64_t, double Time, uint64_t, double TimeStep, uint64_t,
                        WxChar* Messages, int32_t MessagesCapacity, uint64_t, uint16_t* Behaviour,
                        double* const* Parameters) {
    const wx::StepCall call{Request,
                            wx::HostArray<ComponentRecord>(Components),
                            wx::HostArray<ElementRecord>(Elements),
                            Language,
                            wx::HostArray<HostModuleEntry>(Modules),
                            ElementIndex,
                            wx::HostArray<double>(Currents),
                            wx::HostArray<double>(Voltages),
                            Result,
                            wx::HostArray<double>(Solution),
                            Branch,
                            wx::HostArray<double>(PreviousCurrents),
                            0,
                            Time,
                            0,
                            TimeStep,
                            0,
                            Messages,
                            MessagesCapacity,
                            0,
                            Behaviour,
                            wx::HostArray<double>(Parameters)};
    return wx::run_locked_entry(wx_step_locked, &call);
}
#endif
