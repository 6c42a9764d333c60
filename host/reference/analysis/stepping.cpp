/*
 * Drives a transient analysis from time 0 to the stop time, either in equal steps or with each
 * trial step judged by a StepControl. run_settings gathers the times and tolerances from the
 * netlist, and Stepping keeps them with pointers to the source waveforms, whose breakpoints the
 * step control asks for. In run, a trial is solved, judged, and then accepted or given up;
 * accepted points go through OutputPoints, which decides what is written. Fixed steps write their
 * own rows after the point at time 0.
 */
#include "analysis/stepping.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ref {

namespace {

// The first step of a run, as in SPICE: a tenth of the smaller of tstep
// and a hundredth of the stop time (the step control shortens it further
// before a close breakpoint, and tests it like every other).
constexpr double kFirstStepShare = 0.1;
constexpr double kFirstStepOfStop = 0.01;

// Writes the output points: each accepted point, or the tstep grid from
// tstart, interpolated linearly between the accepted points around it.
class OutputPoints {
public:
    // Keeps references only, so the settings and the write function must outlive this object.
    OutputPoints(const RunSettings& s, const Stepping::Write& write) : s_(s), write_(write) {}

    // The accepted point at t; `before` holds the values at the point
    // before it (at `previous`), `now` those at t.
    void add(double previous, double t, const std::vector<double>& before,
             const std::vector<double>& now) {
        if (!s_.interpolate) {
            if (t >= s_.start) put(t, now);
            return;
        }
        // A billionth of tstep absorbs rounding, so a grid point that t misses by a hair still
        // counts as reached.
        const double slack = 1e-9 * s_.step;
        for (double g = grid(); g <= t + slack && g <= s_.stop + slack; g = grid()) {
            // A grid point at t takes the solved values as they are. The second test keeps the
            // first point, where t equals previous, from dividing by 0.
            if (g >= t - slack || t <= previous) {
                put(g, now);
            } else {
                // With previous 2, t 4 and g 3, a is 0.5: halfway between the two points.
                const double a = (g - previous) / (t - previous);
                mixed_.resize(now.size());
                for (std::size_t i = 0; i < now.size(); ++i)
                    mixed_[i] = before[i] + a * (now[i] - before[i]);
                put(g, mixed_);
            }
            // Lasts across calls, so a grid point is written once however many steps it takes to
            // reach it, and one long step can write several.
            ++k_;
        }
    }
    long long written() const { return written_; }

private:
    // Multiplied out from k_ rather than summed, so rounding does not build up along the grid.
    double grid() const { return s_.start + static_cast<double>(k_) * s_.step; }
    void put(double t, std::span<const double> values) {
        write_(t, values);
        ++written_;
    }

    const RunSettings& s_;
    const Stepping::Write& write_;
    long long k_ = 0, written_ = 0;
    std::vector<double> mixed_;
};

}  // namespace

RunSettings run_settings(const Netlist& netlist, bool fixed) {
    RunSettings s;
    s.step = netlist.step;
    s.stop = netlist.stop;
    s.start = netlist.start;
    s.max_step = netlist.max_step;
    s.fixed = fixed;
    s.fixed_step = netlist.solver_step();
    // An option absent from the netlist leaves the default tolerance in place.
    const auto option = [&](const char* name, double& value) {
        const auto found = netlist.options.find(name);
        if (found != netlist.options.end()) value = found->second;
    };
    option("reltol", s.tolerances.reltol);
    option("abstol", s.tolerances.abstol);
    option("vntol", s.tolerances.vntol);
    option("trtol", s.tolerances.trtol);
    option("chgtol", s.tolerances.chgtol);
    s.interpolate = netlist.options.count("interp") > 0;
    return s;
}

Stepping::Stepping(const RunSettings& settings, const Circuit& circuit)
    : settings_(settings),
      max_step_(settings.max_step > 0
                    ? settings.max_step
                    : default_max_step(settings.step, settings.start, settings.stop)) {
    // The pointers lead into circuit.devices, so the circuit must outlive this object and its
    // device list must not change.
    for (const Device& d : circuit.devices)
        if (d.type == DeviceType::VoltageSource || d.type == DeviceType::CurrentSource)
            sources_.push_back(&d.wave);
}

double Stepping::default_max_step(double step, double start, double stop) {
    return std::min(step, (stop - start) / 50);
}

double Stepping::fixed_step() const {
    return settings_.fixed_step > 0 ? settings_.fixed_step : settings_.step;
}

// Rounded to nearest, so a quotient a hair under 1000 still gives 1000 steps.
long long Stepping::fixed_steps() const { return std::llround(settings_.stop / fixed_step()); }

double Stepping::next_breakpoint(double t) const {
    // Infinity stands for no breakpoint, as when the circuit has no sources.
    double next = std::numeric_limits<double>::infinity();
    for (const Waveform* w : sources_) next = std::min(next, w->next_breakpoint(t));
    return next;
}

RunCounts Stepping::run(Transient& sim, const Sample& sample, const Write& write,
                        const Rejected& rejected, const Progress& progress) const {
    OutputPoints out(settings_, write);
    std::vector<double> before, now;
    sample(now);
    out.add(0.0, 0.0, now, now);
    double previous = 0.0;
    const auto accepted = [&](double t) {
        // The last point's values move to before without a copy; sample then refills now.
        before.swap(now);
        sample(now);
        out.add(previous, t, before, now);
        previous = t;
        progress(t);
    };
    RunCounts counts;
    if (settings_.fixed) {
        // A row every tstep from tstart, and at the stop time.
        const double h = fixed_step();
        const long long steps = fixed_steps();
        // With tstep 1u and steps of 0.25u, every 4th step gives a row.
        const long long per_row = std::max(1LL, std::llround(settings_.step / h));
        for (long long k = 1; k <= steps; ++k) {
            const double t = static_cast<double>(k) * h;
            sim.solve_step(t, h);
            sample(now);
            if ((k % per_row == 0 || k == steps) && t >= settings_.start - 1e-9 * h) {
                write(t, now);
                ++counts.written;
            }
            progress(t);
        }
        counts.accepted = steps;
        counts.written += out.written();
        return counts;
    }
    const Tolerances& tol = settings_.tolerances;
    // With tstep 1u and a stop time of 10u, the hundredth (0.1u) is the smaller, so the first step
    // is 10n.
    const double first =
        kFirstStepShare * std::min(settings_.step, kFirstStepOfStop * settings_.stop);
    StepControl control(tol, sim.absolute_tolerances(tol.abstol, tol.vntol, tol.chgtol), first,
                        max_step_, settings_.stop, [this](double t) { return next_breakpoint(t); });
    control.share_scales(sim.state_parts());
    std::vector<double> states(sim.state_devices().size());
    sim.read_states(states);
    control.start(states);
    while (!control.finished()) {
        const double t = control.trial_time();
        const double dt = t - control.time();
        // A value here means that the step is to be tried again: the step control gets it with the
        // reason, and the states are not judged.
        if (const auto retry = sim.try_step(t, dt)) {
            control.retry(*retry, sim.retry_reason());
            rejected(t, dt, StepControl::Verdict{false, false, 0.0, -1});
            continue;
        }
        sim.read_states(states);
        const StepControl::Verdict verdict = control.judge(states);
        if (!verdict.accepted) {
            rejected(t, dt, verdict);
            continue;
        }
        sim.accept_step(t, dt);
        // Read again, so that settle gets the states as accept_step leaves them.
        sim.read_states(states);
        control.settle(states);
        accepted(t);
    }
    counts.accepted = control.accepted();
    counts.rejected = control.rejected();
    counts.written = out.written();
    return counts;
}

}  // namespace ref
