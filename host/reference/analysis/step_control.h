// The time-step control of the transient analysis. Every state of the
// circuit (a capacitor's voltage, the current of an inductance, the
// library's own inductance currents among them) is integrated with backward
// Euler. The control estimates each state's local truncation error from
// its second divided difference x''/2 over the trial point and the points
// before it, weighed as SPICE weighs it,
//
//     error = 1/2 * |x''/2| * h^2,
//
// and allows at most
//
//     trtol * (reltol * max(|x now|, |x before|, h |x' now|, h |x' before|) + absolute)
//
// with the absolute tolerance vntol for a voltage, abstol for a current (a
// capacitor's charge tolerance chgtol counts as chgtol / C when larger).
// A state whose values stay below its absolute tolerance never limits the
// step, however fast it moves.
//
// Every step is tested, the first of the run and the first after a
// breakpoint among them. The first of the run is tested against the
// states' rates at time 0, measured with a probe (a short trial that is
// never accepted), as if the states had moved at those rates for a tmax
// before; the first after a breakpoint against the points before it, as
// SPICE tests it, and it is short: at most a tenth of the step before it
// and of the time to the next breakpoint, so that a source's edge is
// crossed in several steps. A step over its allowance is rejected and
// retried at 0.7 of the length the estimate allows (an error that grows
// with the square of the step); after an accepted step the next is that
// length too, at most twice the step, never beyond tmax, on a ladder of
// lengths an eighth of an octave apart. Steps land on every breakpoint; the first
// step of the run is a tenth of the smaller of tstep and a hundredth of the
// stop time.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace ref {

// SPICE's option names and defaults.
struct Tolerances {
    double reltol = 1e-3;
    double abstol = 1e-12;  // A
    double vntol = 1e-6;    // V
    double trtol = 7;       // how much the estimate overstates the true error
    double chgtol = 1e-14;  // C
};

class StepControl {
public:
    // absolute[i]: the absolute tolerance of state i. next_breakpoint(t)
    // gives the first breakpoint after t (infinity when none); the stop
    // time is one too. first_step: the first step tried; max_step: tmax.
    StepControl(const Tolerances& tolerances, std::vector<double> absolute, double first_step,
                double max_step, double stop, std::function<double(double)> next_breakpoint);

    // States of one group (the inductances of one library part, each
    // group a number, -1 for a state of its own) are held to the largest
    // value and rate among them: the part's inductances are the windings of
    // one transformer, and SPICE holds a coupled winding to the size of its
    // flux, which the other windings' currents make too. Before start.
    void share_scales(std::vector<int> groups);

    // The states at time 0, from the operating point or the initial conditions.
    void start(std::span<const double> states);

    double time() const { return time_; }
    // A breakpoint within rounding of the stop time (a pulse's corner
    // summed period by period) leaves no step to take.
    bool finished() const { return time_ >= stop_ - min_step_; }
    // The next trial point: time() plus the step to try, landed on the
    // breakpoint ahead when the step would pass it.
    double trial_time() const;

    struct Verdict {
        bool accepted;
        bool probe;    // the start's probe: neither accepted nor rejected
        double ratio;  // largest estimate over its allowance
        int worst;     // the state with that ratio, -1 when none
    };
    // Judges the trial point at trial_time(). When it is accepted it becomes
    // the last accepted point; a rejection shortens the step to retry.
    // Throws std::runtime_error when the step falls below its floor.
    Verdict judge(std::span<const double> states);
    // A trial that cannot be kept whatever its error (its Newton iteration
    // did not converge, or it passed a switching instant): retried at
    // `step`. Throws std::runtime_error with `why` when the step falls
    // below its floor.
    void retry(double step, const std::string& why);
    // After an accepted step: the states as the elements finally reported
    // them (the library's currents as read back from the branch arrays).
    void settle(std::span<const double> states);

    double min_step() const { return min_step_; }
    // The step of the last accepted point, 0 before the first.
    double last_step() const { return last_step_; }
    int accepted() const { return accepted_; }
    int rejected() const { return rejected_; }

private:
    double next_stop() const;  // the next breakpoint, or the stop time
    // The step at which state i's estimate meets its allowance, given its
    // curvature term a (error = a h^2), value scale and rate scale.
    // The rung of the step ladder nearest to step, tmax at most.
    double rung(double step) const;
    double allowed_step(double a, double value, double rate, double absolute) const;

    Tolerances tol_;
    std::vector<double> absolute_;
    double max_step_, min_step_, stop_;
    std::function<double(double)> next_breakpoint_;
    double breakpoint_;  // the next breakpoint after time_
    double time_ = 0, step_, last_step_ = 0;
    // The step proposed before it was cut to land on the breakpoint ahead.
    double before_landing_ = 0;
    // The last accepted states and the rate each arrived with (at the
    // start of the run, the probe's).
    std::vector<double> last_, rate_;
    std::vector<int> groups_;  // see share_scales; empty when none
    // Per group in the judge at hand: the largest value and rate scale.
    std::vector<double> group_value_, group_rate_;
    // The length of the step the rate comes from (tmax before the first).
    double rate_span_ = 0;
    bool probing_ = true;
    double probe_step_ = 0;
    int accepted_ = 0, rejected_ = 0;
};

}  // namespace ref
