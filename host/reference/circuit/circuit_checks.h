// The checks of a netlist's circuit before any set-up: controls that name
// the right elements, parts whose pins are not all one node, the element
// count that the library's 16-bit counters allow, a DC path to ground from
// every node, and no loop of voltage sources (and inductors, whose DC
// operating point is a short circuit). Each fault is a NetlistError that
// names the elements, their nodes and their lines.
#pragma once

#include "netlist/netlist.h"

namespace ref {

// The largest number of elements that the parts may expand into: the
// library numbers them with a 16-bit counter that starts at 1.
inline constexpr long kMostLibraryElements = 65535;

void check_circuit(const Netlist& netlist);

}  // namespace ref
