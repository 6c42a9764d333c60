// .step: a sweep of one .param, in the forms schematic programs write:
//   .step [lin] param NAME start stop increment
//   .step dec param NAME start stop points-per-decade
//   .step oct param NAME start stop points-per-octave
//   .step param NAME list v1 v2 ...
// Each point is an independent run of the whole netlist with NAME set: its
// own netlist, the original with the .step line made a comment and
// ".param NAME=value" written last, so that it replaces the netlist's own
// definition and every expression that names it is evaluated again.
#pragma once

#include <string>
#include <vector>

#include "netlist/netlist.h"

namespace ref {

struct Sweep {
    std::string parameter;  // lower case
    std::vector<double> values;
};

// The sweep of a .step line; a NetlistError for a form not read, a
// parameter that the netlist text defines by no .param, or a sweep without
// points. `text` is the netlist's own text, in which the .step line is.
Sweep read_sweep(const AnalysisCard& card, std::string_view text);

// The netlist of one point. `folder` is the netlist's folder, so that its
// .include and .lib files are found from anywhere (their paths made absolute).
std::string point_netlist(std::string_view text, const AnalysisCard& card, const Sweep& sweep,
                          std::size_t point, const std::string& folder);

// A point's value as labels show it ("r = 2.2k" is written "r = 2200").
std::string point_label(const Sweep& sweep, std::size_t point);

}  // namespace ref
