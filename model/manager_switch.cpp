#include "model/manager_switch.h"

namespace wx {

namespace {

constexpr std::int64_t kBlockLength = 30;
// A constant, so that the walk does not measure the name at every entry.
constexpr std::u16string_view kManagerName = u"partmgr.dll";

// Walks the module list up to the component manager and reads its switch:
// 0 when the walk ends at an entry without a module or no entry up to the
// manager owns a parameter block. The walk is made anew at every call, on
// the list as it is when the call starts: its first entry and its count are
// read once and every entry's index is checked against that count.
std::uint16_t switch_value(HostArray<HostModuleEntry> modules, HostArray<double> parameter_blocks) {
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

}  // namespace

SwitchedElement switched_element(HostArray<HostModuleEntry> modules,
                                 HostArray<double> parameter_blocks,
                                 HostArray<ElementRecord> elements, std::int32_t element_index,
                                 HostArray<ComponentRecord> components, AdjustedBounds bounds) {
    std::uint16_t value = switch_value(modules, parameter_blocks);
    const ElementRecord& element = elements.at(element_index);
    const ComponentRecord& component = components.at(element.ComponentIndex);
    const double adjusted = component.AdjustedValue;
    if (adjusted > bounds.highest || adjusted < bounds.lowest) value = 0;
    return {element, component, value != 0};
}

}  // namespace wx
