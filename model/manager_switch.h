// The component manager's switch and the element it acts on, shared by the
// step computation and the operating values. When the switch is on, the
// component's AdjustedValue, set by the host from outside the library,
// stands in for the effective inductance of a variable inductor or the
// source amplitude of a mains transformer.
#pragma once

#include <cstdint>
#include <string_view>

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

namespace detail {

inline constexpr std::int64_t kBlockLength = 30;
// A constant, so that the walk does not measure the name at every entry.
inline constexpr std::u16string_view kManagerName = u"partmgr.dll";

// Walks the module list up to the component manager and reads its switch:
// 0 when the walk ends at an entry without a module or no entry up to the
// manager owns a parameter block. The walk is made anew at every call, on
// the list as it is when the call starts: its first entry and its count are
// read once and every entry's index is checked against that count.
inline std::uint16_t switch_value(HostArray<HostModuleEntry> modules,
                                  HostArray<double> parameter_blocks) {
    const HostModuleEntry* const first = modules.first();
    const std::int64_t count = array_count(first);
    std::int64_t owners = 0;
    for (std::int64_t i = 0;; ++i) {
        require(i < count);
        const HostModuleEntry& entry = first[i];
        if ((entry.Flags & 8u) != 0) ++owners;
        const bool manager = module_name_is(entry, kManagerName);
        if (!manager && entry.ModuleHandle != 0) continue;
        if (entry.ModuleHandle == 0 || owners == 0) return 0;
        // The k-th module that owns a block has elements 30k to 30k + 29;
        // the manager's first one is its switch.
        const double value = parameter_blocks.at(kBlockLength * owners);
        // Truncated toward zero it must fit an unsigned 16-bit number; a NaN
        // fits nothing.
        require(value > -1.0 && value < 65536.0);
        return static_cast<std::uint16_t>(value);
    }
}

}  // namespace detail

// Inline: CalCompo makes this walk at every call.
inline SwitchedElement switched_element(HostArray<HostModuleEntry> modules,
                                        HostArray<double> parameter_blocks,
                                        HostArray<ElementRecord> elements,
                                        std::int32_t element_index,
                                        HostArray<ComponentRecord> components,
                                        AdjustedBounds bounds) {
    std::uint16_t value = detail::switch_value(modules, parameter_blocks);
    const ElementRecord& element = elements.at(element_index);
    const ComponentRecord& component = components.at(element.ComponentIndex);
    const double adjusted = component.AdjustedValue;
    if (adjusted > bounds.highest || adjusted < bounds.lowest) value = 0;
    return {element, component, value != 0};
}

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
