// .ac: the small-signal response of the circuit linearised at its operating
// point. Every device stamps its small-signal model there
// (CircuitDevice::stamp_ac) into a complex system of the transient's own
// unknowns, which is solved once per frequency.
#pragma once

#include <string>
#include <vector>

#include "analysis/transient.h"
#include "circuit/ac_system.h"
#include "circuit/circuit.h"
#include "netlist/netlist.h"

namespace ref {

// The frequencies of the sweep, as ngspice 39 steps them: dec in
// floor(decades x N) equal ratios stretched so that the last point is
// fstop; oct at 2^(1/N) from fstart while within fstop; lin N points from
// fstart to fstop. fstart alone when fstop is fstart (or a decade sweep
// too short for one interval, where ngspice gives no point).
std::vector<double> ac_frequencies(const AcSweep& sweep);
// Their number, without making them: whole numbers of intervals from
// ratios that rounding may leave just below one (log10(1000) x 10).
double ac_frequency_count(const AcSweep& sweep);

// A complex vector of the run: v(node), v(a,b) or i(source).
struct AcVector {
    std::string title;
    bool current = false;
    int plus = 0, minus = 0;  // a voltage's nodes (0: ground)
    int device = -1;          // a current's source
};

// The vectors the .print ac and .plot ac traces name, each once in their
// order; without traces every node voltage and the current of every source
// of a voltage (V, E, H, inductors). Throws NetlistError for a vector the
// circuit lacks.
std::vector<AcVector> ac_vectors(const Circuit& circuit, const Netlist& netlist);

// One value a trace takes from its vector (vdb: 20 log10 |v|; vp: degrees).
double ac_part(AcTrace::Part part, Complex value);
// The vector a trace names, among `vectors`.
std::size_t ac_vector_of(const AcTrace& trace, const std::vector<AcVector>& vectors);

struct AcResult {
    std::vector<double> frequencies;
    std::vector<std::vector<Complex>> values;  // per frequency, one per vector
};

// Runs the sweep at the operating point that `sim` holds (after
// solve_operating_point). The branch arrays, which the library's
// inductances are probed through, are left as the operating point left
// them. Throws std::runtime_error naming a device without a small-signal
// model.
AcResult run_ac(const Circuit& circuit, const Transient& sim, BranchArrays& branches,
                const std::vector<AcVector>& vectors, const AcSweep& sweep);

}  // namespace ref
