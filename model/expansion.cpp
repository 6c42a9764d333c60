// InitParCompo: before a simulation the host turns every placed component
// into elements of its solver, threading the element slot and the element
// counter from one component to the next.
#include "frame/export_shell.h"
#include "frame/host_views.h"
#include "frame/reports.h"
#include "frame/siblings.h"
#include "frame/state.h"
#include "model/circuits.h"
#include "model/expansion_elements.h"
#include "model/expansion_values.h"

namespace wx::model {

namespace {

struct ExpansionCall {
    std::uint16_t component;
    std::uint16_t* slot_index;
    ComponentRecord* const* components;
    ElementRecord* const* elements;
    std::uint16_t* element_counter;
    std::uint16_t language;
    const double* given_values;
    bool values_given;
};

// The simple inductor, the variable inductor and the mains transformer are
// one element of the component's own model, from pin 0 to pin 1, each
// terminal linked to the other.
ElementPlan single_element(int kind, std::uint32_t model_tag, const ParameterValues& p) {
    ElementPlan plan{model_tag, static_cast<std::uint16_t>(kind), {{0, 0, 1}, {1, 0, 0}}};
    // The simple inductor has no medium setting.
    const int values = kind == 0 ? 3 : 4;
    for (int v = 0; v < values; ++v) plan.values[v] = p[1 + v];
    return plan;
}

// The component's parameter values, read while the library holds a
// reference to GivenValues; nothing when a report ends the call. The hold
// ends before any element is written: a fault on the element array (a count
// larger than the memory behind it) unwinds no destructor, and would leave
// the host's reference count one too high.
std::optional<ParameterValues> parameter_values(const ExpansionCall& call,
                                                const HostArray<ComponentRecord>& components) {
    const GivenValuesHold hold(call.given_values);
    // The value library must be there even when the host gives the values.
    const StrVakToFloatFn read = find_str_vak_to_float();
    if (read == nullptr) {
        report_to_host(Report::ExpansionWithoutStrVakToFloat);
        return std::nullopt;
    }
    const HostArrayByValue<const double> given(call.given_values);
    ParameterValues p{};
    if (!call.values_given) {
        p = values_from_texts(components.at(call.component), read);
    } else if (given.size() == 0) {
        report_to_host(Report::ExpansionWithoutValues);
        return std::nullopt;
    }
    state::store_language(call.language);
    if (call.values_given) p = values_from_given(given);
    return p;
}

std::uint8_t expand(const ExpansionCall& call) {
    const HostArray<ComponentRecord> components(call.components);
    const std::optional<ParameterValues> values = parameter_values(call, components);
    if (!values) return 0;
    const ParameterValues& p = *values;

    require_address(call.slot_index);
    require_address(call.element_counter);
    ElementWriter writer(call.elements, *call.slot_index, call.element_counter, call.component);
    const std::optional<int> kind = kind_of(p[0]);
    if (!kind) {
        writer.start_only();
    } else if (is_transformer_kind(*kind)) {
        write_transformer_circuit(*kind, p, writer);
    } else {
        writer.write(single_element(*kind, components.at(call.component).ModelTag, p));
    }
    *call.slot_index = writer.last_slot();
    return 1;
}

}  // namespace

}  // namespace wx::model

WX_API uint8_t InitParCompo(uint64_t, uint16_t ComponentIndex, uint16_t* SlotIndex,
                            ComponentRecord* const* Components, ElementRecord* const* Elements,
                            uint64_t, uint16_t* ElementCounter, uint64_t, uint16_t Language,
                            double* GivenValues, uint8_t ValuesGiven) {
    return wx::locked([&] {
        return wx::model::expand({ComponentIndex, SlotIndex, Components, Elements, ElementCounter,
                                  Language, GivenValues, ValuesGiven != 0});
    });
}
