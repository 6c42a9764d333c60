#include "circuit/floating_shunts.h"

namespace ref {

void add_floating_shunts(Circuit& circuit, const Netlist& netlist) {
    const double r = netlist.shunt_resistance();
    auto shunt = [&](int node) {
        Device d;
        d.type = DeviceType::Resistor;
        d.name = "rshunt_" + circuit.nodes[node];
        d.node[0] = node;
        d.value = r;
        circuit.devices.push_back(d);
    };
    if (netlist.shunts_every_node()) {
        for (int n = 1; n < static_cast<int>(circuit.nodes.size()); ++n) shunt(n);
        return;
    }
    for (const FloatingGroup& group : netlist.floating)
        for (const std::string& node : group.nodes) shunt(circuit.find_node(node));
}

}  // namespace ref
