// The reference host's netlist: a small SPICE-like text.
//
//   * comment                           (a line that starts with *)
//   Rname n1 n2 value                   resistor, ohm
//   Cname n1 n2 value                   capacitor, farad
//   Vname n+ n- source                  voltage source, V(n+) - V(n-)
//   Iname n+ n- source                  current source, flowing from n+ through it to n-
//       source: [DC] value | SIN(vo va freq [td [theta [phase]]])
//                          | PULSE(v1 v2 [td [tr [tf [pw [per]]]]])
//   Lname n1 n2 [n3 n4] kind=K values="v0;v1;..." [adjust=X]
//                                       a part of the library: kind 0 to 6, its pins in
//                                       pin order and its values as typed into the
//                                       parameter sheet; adjust sets AdjustedValue
//   .tran step stop [start [max]]       transient analysis from 0 to stop, shown every
//                                       step from start on, no step longer than max
//   .plot v(node) i(element) ...        traces of the plot (default: the pin voltages)
//   .options name=value ... | flag ...  reltol, abstol, vntol, trtol, chgtol (the step
//                                       control's tolerances), interp (output on every
//                                       step), manager=N (the component manager's
//                                       switch, default 0)
//   .end                                optional; nothing after it is read
//
// Names and nodes are case-insensitive; node "0" (or "gnd") is ground. A line
// that starts with "+" continues the line before it.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "waveform.h"

namespace ref {

class NetlistError : public std::runtime_error {
public:
    NetlistError(int line, const std::string& what);
    int line() const { return line_; }

private:
    int line_;
};

struct Entry {
    enum class Type { Resistor, Capacitor, VoltageSource, CurrentSource, Part };
    Type type = Type::Resistor;
    std::string name;  // lower case
    std::vector<std::string> nodes;
    double value = 0;    // R and C
    Waveform wave;       // V and I
    int kind = -1;       // parts
    std::string values;  // parts: the value list exactly as typed
    std::optional<double> adjust;
    int line = 0;
};

struct PlotTrace {
    bool current = false;  // i(name) rather than v(node)
    std::string target;    // lower case
    int line = 0;
};

struct Netlist {
    std::vector<Entry> entries;
    double step = 0, stop = 0;
    double start = 0;     // .tran tstart, 0 when absent
    double max_step = 0;  // .tran tmax, 0 when absent
    bool uic = false;
    std::map<std::string, double> options;  // .option(s) name=value, lower case; a bare flag is 1
    std::string method;
    std::vector<PlotTrace> plots;
    int manager_switch = 0;
};

// Pins and parameters of each component kind: the host's knowledge of the
// catalogue and of the parameter sheets.
int kind_pin_count(int kind);
int kind_value_count(int kind);

// Splits a value list at its ";" separators; a final ";" is optional.
std::vector<std::string> split_values(std::string_view values);

Netlist parse_netlist(std::string_view text);

bool is_ground(std::string_view node);

}  // namespace ref
