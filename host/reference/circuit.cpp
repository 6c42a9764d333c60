#include "circuit.h"

#include <algorithm>

#include "netlist.h"

namespace ref {

bool imposes_voltage(DeviceType type) {
    return type == DeviceType::VoltageSource || type == DeviceType::VoltageControlledVoltage ||
           type == DeviceType::LibrarySource || type == DeviceType::Inductor ||
           type == DeviceType::CurrentControlledVoltage;
}

int Circuit::node(const std::string& name) {
    const int found = find_node(name);
    if (found >= 0) return found;
    nodes.push_back(name);
    return static_cast<int>(nodes.size()) - 1;
}

int Circuit::find_node(const std::string& name) const {
    if (is_ground(name)) return 0;
    const auto it = std::find(nodes.begin(), nodes.end(), name);
    return it == nodes.end() ? -1 : static_cast<int>(it - nodes.begin());
}

int Circuit::find_device(const std::string& name) const {
    const auto it = std::find_if(devices.begin(), devices.end(),
                                 [&](const Device& d) { return d.name == name; });
    return it == devices.end() ? -1 : static_cast<int>(it - devices.begin());
}

}  // namespace ref
