// .options rshunt=: a resistance from every node to ground, as ngspice's
// rshunt. Without it the nodes without a DC path to ground (an isolated
// secondary winding and its load) are held by the solver's gmin alone,
// 1e-12 S from every node, as ngspice holds them.
#pragma once

#include "circuit/circuit.h"
#include "netlist/netlist.h"

namespace ref {

// Appends the shunts as resistors of the netlist alone, named "rshunt_NODE",
// from every node of the circuit, the parts' inner nodes included.
void add_shunts(Circuit& circuit, const Netlist& netlist);

}  // namespace ref
