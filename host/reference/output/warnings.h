// Warnings about a netlist that SPICE runs all the same.
#pragma once

#include <string>
#include <vector>

#include "netlist/netlist.h"

namespace ref {

// A node that only one element terminal reaches (ground apart): a wire
// left open, as SPICE warns. One "file:line:column: ..." text per node.
std::vector<std::string> single_connection_warnings(const Netlist& netlist,
                                                    const std::string& main_file);

}  // namespace ref
