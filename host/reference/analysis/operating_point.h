// .op: the DC operating point that the transient starts from (capacitors
// open, inductors short circuits, the library's inductances at the host's
// DC resistance, .ic nodes held), printed one node a line as ngspice prints
// it and written as its own plot of the raw file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "analysis/transient.h"
#include "circuit/circuit.h"
#include "output/output.h"

namespace ref {

struct OperatingPoint {
    std::vector<std::pair<std::string, double>> voltages;  // node name, V
    // The branch currents of the sources that impose a voltage and of the
    // inductors (the library's included): device name, A, from terminal 0
    // through the device.
    std::vector<std::pair<std::string, double>> currents;
};

// The operating point that `sim` holds now (after solve_operating_point).
OperatingPoint operating_point_of(const Transient& sim, const Circuit& circuit);

// "\tV(node)   value" lines, then "\tname#branch   value", 7 significant digits.
void print_operating_point(const OperatingPoint& op);

// The plot "Operating Point" of a raw file, one point: v(node) ..., i(device) ...
std::string operating_point_plot(const OperatingPoint& op, const std::string& title,
                                 RawFormat format);

// A raw file's Date: line's value, now.
std::string raw_date();

// Puts `plot` before the plots already in the raw file at `path`.
void prepend_to_file(const std::string& path, const std::string& plot);

}  // namespace ref
