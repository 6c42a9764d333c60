#include "circuit/shunts.h"

namespace ref {

void add_shunts(Circuit& circuit, const Netlist& netlist) {
    const double r = netlist.shunt_resistance();
    if (r <= 0) return;
    for (int n = 1; n < static_cast<int>(circuit.nodes.size()); ++n) {
        Device d;
        d.type = DeviceType::Resistor;
        d.name = "rshunt_" + circuit.nodes[n];
        d.node[0] = n;
        d.value = r;
        circuit.devices.push_back(d);
    }
}

}  // namespace ref
