// The time-step control of the transient analysis. Every state of the
// circuit (a capacitor's voltage, the current of an inductance, the
// library's own inductance currents among them) is integrated with backward
// Euler, whose local error over a step h is h^2 x''/2. The control estimates
// it from the second divided difference of the state over the last two
// accepted points and the trial point, as SPICE does, and allows at most
//
//     trtol * (reltol * h * |x'|max + absolute tolerance)
//
// where |x'|max is the fastest the state has moved so far in the run (the
// scale of its swing, as a plot shows it), and never less than a tenth of
// the fastest of its kind (voltages, currents) in the circuit, so that a
// state still at rest is judged by the waves the circuit carries, and a
// state just starting to move from rest, at the start of the run or at a
// source's corner, may err as much as a step of the .tran step makes it err
// (shorter steps at a tighter reltol); the
// absolute tolerance is vntol for a voltage, abstol for a current (a
// capacitor's charge tolerance chgtol counts as chgtol / C). The allowance
// grows with the step, as SPICE's first-order test does, so that the error
// collected over a stretch of time, not only that of one step, follows the
// tolerances: ten times tighter tolerances give about ten times smaller
// steps where the error limits them. A step over its allowance is rejected
// and retried shorter; the next step shrinks as soon as the estimate asks it
// to, grows only when the estimate allows clearly more (at most half an octave,
// never beyond tmax), and takes its length from a ladder of rungs a quarter
// octave apart, so that the circuit matrix is refactored rarely; a step
// lands on every breakpoint, and the first step after one, which has no
// points to test it against, is a tenth of the step before (shorter at
// tighter tolerances).
#pragma once

#include <cstddef>
#include <functional>
#include <span>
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
    // absolute[i]: the absolute tolerance of state i; kinds[i]: its kind
    // (0, 1, ...), the states that share a rate scale. next_breakpoint(t)
    // gives the first breakpoint after t (infinity when none); the stop
    // time is one too. first_step: the step tried first, the one before the
    // first breakpoint's tenth, and the step a state starting from rest is
    // judged by, all at SPICE's default reltol (the .tran step); max_step: tmax.
    StepControl(const Tolerances& tolerances, std::vector<double> absolute, std::vector<int> kinds,
                double first_step, double max_step, double stop,
                std::function<double(double)> next_breakpoint);

    // The states at time 0, from the operating point.
    void start(std::span<const double> states);

    double time() const { return time_; }
    bool finished() const { return time_ >= stop_; }
    // The next trial point: time() plus the step to try, landed on the
    // breakpoint ahead when the step would pass it.
    double trial_time() const;

    struct Verdict {
        bool accepted;
        double ratio;  // largest estimate over its allowance; 0 when not tested
        int worst;     // the state with that ratio, -1 when not tested
    };
    // Judges the trial point at trial_time(). When it is accepted it becomes
    // the last accepted point; a rejection shortens the step to retry.
    // Throws std::runtime_error when the step falls below its floor.
    Verdict judge(std::span<const double> states);
    // After an accepted step: the states as the elements finally reported
    // them (the library's currents as read back from the branch arrays).
    void settle(std::span<const double> states);

    double min_step() const { return min_step_; }
    int accepted() const { return accepted_; }
    int rejected() const { return rejected_; }

private:
    double next_stop() const;  // the next breakpoint, or the stop time
    // 1 at SPICE's default reltol and looser ones, less in proportion at a
    // tighter one: the share the steps taken untested are cut to.
    static double reltol_share(const Tolerances& tolerances);
    double untested_share() const;
    // The longest rung of the step ladder, tmax * 2^(-k/4), not above step.
    double rung(double step) const;
    // The step after an accepted step h whose estimate allows `allowed`.
    double next_step(double h, double allowed) const;

    Tolerances tol_;
    std::vector<double> absolute_;
    std::vector<int> kinds_;
    // starting_step_: the first step, and the one a state starting from rest
    // is judged by.
    double max_step_, starting_step_, min_step_, stop_;
    std::function<double(double)> next_breakpoint_;
    double breakpoint_;  // the next breakpoint after time_
    double time_ = 0, step_;
    // The last two accepted points since the last breakpoint (older first),
    // and the fastest each state has moved in the run.
    std::vector<double> older_, last_, fastest_;
    std::vector<double> kind_fastest_;  // the fastest state of each kind
    double older_time_ = 0;
    double segment_start_ = 0;  // the start of the run or the last breakpoint
    int points_ = 0;            // accepted points since the last breakpoint, itself included
    int accepted_ = 0, rejected_ = 0;
};

}  // namespace ref
