// The component manager's switch and the element it acts on, shared by the
// step computation and the operating values. When the switch is on, the
// component's AdjustedValue, set by the host from outside the library,
// stands in for the effective inductance of a variable inductor or the
// source amplitude of a mains transformer.
#pragma once

#include <cstdint>

#include "frame/host_views.h"
#include "wexlon.h"

namespace wx {

// Where the adjusted value stops counting: above `highest` or below
// `lowest` the switch is off for the component.
struct AdjustedBounds {
    double lowest;
    double highest;
};

inline constexpr AdjustedBounds kStepAdjustedBounds{1e-20, 1e20};
inline constexpr AdjustedBounds kOperatingAdjustedBounds{0.0, 1e20};

// The element named by ElementIndex, its component, and whether the switch
// is on for it. Every index is checked before the access it guards; a walk
// of the module list that runs off its end, a parameter block too short for
// the manager's switch and a switch outside 0 to 65535 break the limits.
struct SwitchedElement {
    const ElementRecord& element;
    const ComponentRecord& component;
    bool switch_on;
};

SwitchedElement switched_element(HostArray<HostModuleEntry> modules,
                                 HostArray<double> parameter_blocks,
                                 HostArray<ElementRecord> elements, std::int32_t element_index,
                                 HostArray<ComponentRecord> components, AdjustedBounds bounds);

// The element types of the library's own elements.
inline constexpr std::uint16_t kSimpleInductor = 0, kVariableInductor = 1, kMainsTransformer = 2;

// The inductance that a simple or variable inductor works with: a variable
// inductor's inductance is scaled by its medium setting (in percent) unless
// the switch hands it the adjusted value.
inline double effective_inductance(const SwitchedElement& e) {
    if (e.element.ElementType == kVariableInductor) {
        if (e.switch_on) return e.component.AdjustedValue;
        return e.element.Values[0] * e.element.Values[3] / 100;
    }
    return e.element.Values[0];
}

// The mains transformer's peak secondary voltage.
inline double effective_amplitude(const SwitchedElement& e) {
    return e.switch_on ? e.component.AdjustedValue : e.element.Values[1];
}

}  // namespace wx
