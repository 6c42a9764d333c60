// The checks of a netlist's circuit before any set-up: controls that name
// the right elements, parts whose pins are not all one node, the element
// count that the library's 16-bit counters allow, an inductance matrix that
// windings can have, and no loop of voltage sources (and inductors, whose DC
// operating point is a short circuit). Each fault is a NetlistError that
// names the elements, their nodes and their lines; of several, the one
// written first is thrown. The groups of nodes without a DC path to ground
// are recorded in the netlist, each with a note (the solver's gmin holds them).
#pragma once

#include <functional>

#include "netlist/netlist.h"

namespace ref {

// The largest number of elements that the parts may expand into: the
// library numbers them with a 16-bit counter that starts at 1.
inline constexpr long kMostLibraryElements = 65535;

// `line_order` gives a place's position among the netlist's lines.
void check_circuit(Netlist& netlist, const std::function<int(const Place&)>& line_order);

}  // namespace ref
