// The reference host's netlist: a subset of SPICE. docs/reference-host.md
// lists what is read; anything else is refused with the file, the line and
// the column, never read differently from what SPICE would.
//
//   title line                          the first line, always
//   * comment                           a line whose first mark is *
//   ... ; comment, ... $ comment        inline comments ($ after a blank)
//   + continuation                      joins the line before it
//   Rname n1 n2 [R=]value [M=m]         resistor (m in parallel)
//   Cname n1 n2 [C=]value [IC=v] [M=m]  capacitor
//   Lname n1 n2 [L=]value [IC=i] [M=m]  inductor
//   Kname Lname1 Lname2 ... [k=]k       coupling of two or more inductors
//   Vname n+ n- [[DC] v] [AC m [p]] [SIN | PULSE | PWL | EXP, (..) or not]
//   Iname n+ n- (as V)                  current from n+ through it to n-
//   Ename n+ n- nc+ nc- gain            V(n+,n-) = gain V(nc+,nc-)
//   Gname n+ n- nc+ nc- gm              current gm V(nc+,nc-), n+ through it to n-
//   Fname n+ n- Vname gain              current gain I(Vname)
//   Hname n+ n- Vname r                 V(n+,n-) = r I(Vname)
//   Dname a k model [area]              diode (.model NAME D (...))
//   Sname n+ n- nc+ nc- model [on|off]  switch by V(nc+,nc-) (.model NAME SW (...))
//   Wname n+ n- Vname model [on|off]    switch by I(Vname) (.model NAME CSW (...))
//   Lname n1 n2 [n3 n4] kind=K values="v0;v1;..." [adjust=X]
//                                       a part of the library
//   .tran tstep tstop [tstart [tmax]] [uic]   .tran tstop
//   .control ... .endc, .probe, .backanno ...   ignored with a warning
//   .option(s) name=value | flag ...    .ic v(node)=value ...
//   .print tran | .save | .plot [tran]  v(node) i(element) ...
//   .include "file"   .param name=value (then {name})   .end
//   .model NAME D|SW|CSW [(] name=value ... [)]
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "devices/waveform.h"

namespace ref {

// Where a piece of the netlist was written: its file (empty for the
// netlist itself), line and column, both counted from 1.
struct Place {
    std::string file;
    int line = 0;
    int column = 0;
};

class NetlistError : public std::runtime_error {
public:
    NetlistError(int line, const std::string& what);
    NetlistError(const Place& place, const std::string& what);
    int line() const { return place_.line; }
    const Place& place() const { return place_; }

private:
    Place place_;
};

struct Entry {
    enum class Type {
        Resistor,
        Capacitor,
        VoltageSource,
        CurrentSource,
        Part,
        Inductor,
        Coupling,
        VoltageControlledVoltage,  // E
        VoltageControlledCurrent,  // G
        CurrentControlledCurrent,  // F
        CurrentControlledVoltage,  // H
        Diode,                     // D
        VoltageSwitch,             // S
        CurrentSwitch,             // W
    };
    Type type = Type::Resistor;
    std::string name;  // lower case
    std::vector<std::string> nodes;
    std::vector<std::string> sense;    // E and G: the controlling node pair
    std::string control;               // F, H and W: the V source
    std::string model;                 // D, S and W: the .model's name, lower case
    bool initially_on = false;         // S and W: ON, the state before the operating point
    std::vector<std::string> coupled;  // K: the inductors, every pair coupled by the one factor
    double value = 0;  // R, C, L (their multiplicity applied), K, the gain of E, F, G, H, D's area
    std::optional<double> ic;  // C: initial voltage, L: initial current
    Waveform wave;             // V and I
    int kind = -1;             // parts
    std::string values;        // parts: the value list exactly as typed
    std::optional<double> adjust;
    int line = 0;
    Place place;
};

// A .model card: its type (d, sw, csw) and the parameters it sets, by
// lower-case name; a parameter it does not set takes its default.
struct ModelCard {
    std::string type;
    std::map<std::string, double> parameters;
    Place place;
};

struct PlotTrace {
    bool current = false;  // i(name) rather than v(node)
    std::string target;    // lower case
    int line = 0;
    Place place;
};

struct InitialVoltage {
    std::string node;  // lower case
    double value = 0;
    Place place;
};

// A remark on a netlist that runs: a card this host does not use, or a
// group of nodes it holds to ground through its shunt resistance.
struct Notice {
    Place place;  // line 0: the netlist as a whole
    std::string text;
};

// Nodes of the netlist that no element joins to ground at DC (an isolated
// winding and its load, a node between capacitors): each is tied to ground
// through the shunt resistance, as ngspice holds such nodes through gmin.
struct FloatingGroup {
    std::vector<std::string> nodes;  // lower case, in the order of first use
};

struct Netlist {
    std::string title;
    std::vector<Entry> entries;
    double step = 0, stop = 0;  // .tran tstep tstop
    double start = 0;           // tstart, 0 when absent
    double max_step = 0;        // tmax, 0 when absent
    bool uic = false;
    std::vector<PlotTrace> plots;                  // .plot (tran)
    std::vector<PlotTrace> saves;                  // .save and .print tran, in order
    bool save_all = false;                         // .save all
    std::map<std::string, double> options;         // .option(s) name=value, lower case; a flag is 1
    std::string method;                            // .options method=..., lower case
    int manager_switch = 0;                        // .options manager=N
    std::vector<InitialVoltage> initial_voltages;  // .ic
    std::map<std::string, ModelCard> models;       // .model, by lower-case name
    std::vector<FloatingGroup> floating;           // found by the checks
    std::vector<Notice> notices;                   // in line order

    // The resistance from a node to ground: .options rshunt= for every
    // node; without it, 1/gmin (1e12 ohm) for the nodes of floating groups.
    double shunt_resistance() const;
    bool shunts_every_node() const { return options.count("rshunt") > 0; }

    // The fixed step of the solver: tstep, or the largest step no longer
    // than tmax that divides tstep, so that every output time is a step.
    double solver_step() const;
};

// Pins and parameters of each component kind: the host's knowledge of the
// catalogue and of the parameter sheets.
int kind_pin_count(int kind);
int kind_value_count(int kind);
// How many elements InitParCompo writes for a component of the kind.
int kind_element_count(int kind);

// Splits a value list at its ";" separators; a final ";" is optional.
std::vector<std::string> split_values(std::string_view values);

// Reads the netlist text. `file` names it in messages and is the folder
// from which .include reads; `read_file` reads an included file (nothing
// when it cannot).
using FileReader = std::optional<std::string> (*)(const std::string& path);
Netlist parse_netlist(std::string_view text, const std::string& file = "",
                      FileReader read_file = nullptr);

bool is_ground(std::string_view node);

}  // namespace ref
