// The time loop of the transient analysis: the step control's trials,
// rejections and accepted points, or fixed steps, and the output points:
// every accepted point from tstart on, or values interpolated onto every
// tstep.
#pragma once

#include <functional>
#include <span>
#include <vector>

#include "analysis/step_control.h"
#include "analysis/transient.h"
#include "circuit/circuit.h"
#include "devices/waveform.h"
#include "netlist/netlist.h"

namespace ref {

struct RunSettings {
    double step = 0, stop = 0;  // .tran tstep tstop
    double start = 0;           // tstart: no output before it
    double max_step = 0;        // tmax, 0: the smaller of tstep and the span / 50
    bool fixed = false;         // fixed steps, no error control:
    double fixed_step = 0;      // tstep (0), or the largest tstep / n within tmax
    bool interpolate = false;   // output on every tstep rather than at the accepted points
    Tolerances tolerances;
};

// The run the netlist asks for: its .tran times and its .options.
RunSettings run_settings(const Netlist& netlist, bool fixed);

struct RunCounts {
    long long accepted = 0, rejected = 0, written = 0;
};

class Stepping {
public:
    using Sample = std::function<void(std::vector<double>&)>;  // the output values now
    using Write = std::function<void(double t, std::span<const double> values)>;
    // A trial not kept: rejected, the probe of the rates at time 0, or
    // retried whatever its error (no worst state: Transient::retry_reason).
    using Rejected = std::function<void(double t, double dt, const StepControl::Verdict&)>;
    using Progress = std::function<void(double t)>;

    // The breakpoints are those of the circuit's voltage and current sources.
    Stepping(const RunSettings& settings, const Circuit& circuit);

    // The step bound that SPICE takes when .tran gives none.
    static double default_max_step(double step, double start, double stop);
    double max_step() const { return max_step_; }
    double fixed_step() const;
    long long fixed_steps() const;

    // Runs the analysis after the operating point: `sample` reads the
    // output values at the point just solved, `write` writes one output point.
    RunCounts run(Transient& sim, const Sample& sample, const Write& write,
                  const Rejected& rejected, const Progress& progress) const;

private:
    double next_breakpoint(double t) const;

    RunSettings settings_;
    std::vector<const Waveform*> sources_;
    double max_step_;
};

}  // namespace ref
