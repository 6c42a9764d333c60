// The shunt resistances that hold the nodes without a DC path to ground
// (an isolated secondary winding and its load): ngspice holds such nodes
// through gmin, 1e-12 S from each to ground, and its .options rshunt= puts
// a resistance from every node to ground. The host does the same.
#pragma once

#include "circuit/circuit.h"
#include "netlist/netlist.h"

namespace ref {

// Appends the shunts as resistors of the netlist alone, named
// "rshunt_NODE": from every node of the floating groups, or from every node
// of the circuit with .options rshunt=.
void add_floating_shunts(Circuit& circuit, const Netlist& netlist);

}  // namespace ref
