// The netlist's lines made flat: .param of the netlist and of each
// subcircuit instance evaluated, every {expression} turned into the number
// it comes to, and each X line replaced by its subcircuit's lines with
// hierarchical names ("x1.r1", node "x1.n2"), each token keeping the place
// where it was written and the X lines that brought it there.
#pragma once

#include "netlist/netlist_text.h"

namespace ref {

// Rewrites text.lines in place; the first fault, in line order, goes to
// text.error (an earlier one already there stays when it comes first) with
// the lines before it kept.
void flatten_netlist(NetlistText& text);

}  // namespace ref
