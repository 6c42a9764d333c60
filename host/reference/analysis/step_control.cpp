#include "analysis/step_control.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace ref {

namespace {

// The step is never cut below tmax times this, as in SPICE.
constexpr double kFloorOfMaxStep = 1e-11;
// Backward Euler's local error over a step h is h^2 x''/2, the second
// divided difference (x''/2) times h^2: this control takes that whole
// error, where SPICE takes half of it. With SPICE's half and trtol's default
// of 7 the allowance lets the steps of a sine run at several times a tmax
// of a thousandth of its period, so that ten times tighter tolerances still
// leave most of each period at tmax and the error falls only about twice.
constexpr double kErrorConstant = 1.0;
// As in SPICE, a step is kept when the step the estimate allows is at
// least 0.9 of it, and the next step is what the estimate allows.
constexpr double kAcceptable = 0.9;
// A step grows at most by half an octave (two rungs below) a step, so that
// after a source's corner its ramp is crossed in steps that grow gently:
// the error a ramp leaves grows with the sum of the squared steps across it.
constexpr double kGrowth = 1.4142135623730951;
// The first step after a breakpoint, as a share of the step before it, at
// SPICE's default reltol. That step has no points before it to test it
// against, so tighter tolerances shorten it in proportion: the error it
// may bring follows them like that of the tested steps.
constexpr double kAfterBreakpoint = 0.1;
constexpr double kDefaultReltol = 1e-3;
// A state's rate scale is never below this share of the fastest rate of
// any state of its kind (capacitor voltages, currents) so far in the run.
// A state still at rest, as the far stages of a ladder before the wave
// reaches them, would otherwise be held to the absolute tolerance alone,
// vntol or abstol, a scale set for a typical circuit rather than this one,
// and its first faint motion would force steps far shorter than the waves
// the circuit carries need. A state that moves at least a tenth as fast as
// the fastest of its kind keeps its own scale.
constexpr double kShareOfKind = 0.1;
// Every new step length refactors the circuit matrix, which costs about
// twice a whole step at a fixed length on a large circuit. So steps take
// lengths on a ladder of rungs a quarter octave apart below tmax, and climb
// only when the estimate allows 1.1 times the rung above: an estimate that
// drifts by a few per cent a step then leaves the step, and the matrix, as
// they are. A step still shrinks to the rung the estimate allows as
// soon as it allows less than the step, so the error test is unchanged.
constexpr double kRungsPerOctave = 4;
constexpr double kClimb = 1.1;
// A state starting to move at the start of the run or at a source's corner,
// its rate growing from nought at least as fast as a constant curvature
// makes it grow (the onset of a sine, a ramp), has no swing yet to judge its
// error by: judged by its rate so far, a small share of what the wave will
// reach, it would force steps growing only in proportion to the time since
// it started, hundreds of them before tmax, whose error cancels less well
// against the longer steps after them and leaves the wave with an offset.
// Such a state may err as much as a step of the .tran step makes it err
// (the step of a fixed-step run; shorter in proportion at a tighter reltol).
// The test: its rate grows, and is at least 0.75 of its curvature times the
// time since the start (exactly that for a constant curvature); a wave
// dying away after a corner, or one whose curvature grows, as a front
// reaching a ladder's far stage, fails it and keeps its own scale.
constexpr double kStartingGrowth = 1.5;

}  // namespace

StepControl::StepControl(const Tolerances& tolerances, std::vector<double> absolute,
                         std::vector<int> kinds, double first_step, double max_step, double stop,
                         std::function<double(double)> next_breakpoint)
    : tol_(tolerances),
      absolute_(std::move(absolute)),
      kinds_(std::move(kinds)),
      max_step_(max_step),
      starting_step_(std::min(first_step, max_step) * reltol_share(tolerances)),
      min_step_(kFloorOfMaxStep * max_step),
      stop_(stop),
      next_breakpoint_(std::move(next_breakpoint)),
      breakpoint_(next_breakpoint_(0.0)),
      step_(starting_step_) {}

void StepControl::start(std::span<const double> states) {
    time_ = 0;
    segment_start_ = 0;
    last_.assign(states.begin(), states.end());
    older_ = last_;
    fastest_.assign(states.size(), 0.0);
    kinds_.resize(states.size(), 0);
    kind_fastest_.assign(kinds_.empty() ? 0 : *std::max_element(kinds_.begin(), kinds_.end()) + 1,
                         0.0);
    points_ = 1;
}

double StepControl::reltol_share(const Tolerances& tolerances) {
    return std::min(1.0, tolerances.reltol / kDefaultReltol);
}

double StepControl::untested_share() const { return kAfterBreakpoint * reltol_share(tol_); }

double StepControl::next_stop() const { return std::min(breakpoint_, stop_); }

double StepControl::trial_time() const {
    const double target = next_stop();
    const double remaining = target - time_;
    if (remaining <= step_ * (1 + 1e-9)) return target;
    // Two equal steps rather than a full one and a sliver before the corner.
    if (remaining < 2 * step_) return time_ + remaining / 2;
    return time_ + step_;
}

double StepControl::rung(double step) const {
    const double below = std::ceil(-kRungsPerOctave * std::log2(step / max_step_) - 1e-9);
    return max_step_ * std::exp2(-below / kRungsPerOctave);
}

double StepControl::next_step(double h, double allowed) const {
    const double wanted = std::min(kGrowth * h, allowed);
    if (wanted < h) return rung(wanted);
    const double above = std::min(rung(h * (1 + 1e-9)) * std::exp2(1 / kRungsPerOctave), max_step_);
    if (h < max_step_ && wanted >= kClimb * above) return std::min(rung(wanted), max_step_);
    return h;
}

StepControl::Verdict StepControl::judge(std::span<const double> states) {
    const double t = trial_time();
    const double h = t - time_;
    Verdict verdict{true, 0.0, -1};
    double allowed_step = std::numeric_limits<double>::infinity();
    if (points_ >= 2) {
        const double before = time_ - older_time_;
        const double elapsed = t - segment_start_;
        const double moving_per_rate = tol_.trtol * tol_.reltol;
        for (std::size_t i = 0; i < states.size(); ++i) {
            const double slope = (states[i] - last_[i]) / h;
            const double slope_before = (last_[i] - older_[i]) / before;
            const double divided = std::abs(slope - slope_before) / (h + before);
            double fastest =
                std::max({fastest_[i], std::abs(slope), kShareOfKind * kind_fastest_[kinds_[i]]});
            // The secant slope is the rate at the middle of the step.
            if (std::abs(slope) > std::abs(slope_before) &&
                std::abs(slope) >= kStartingGrowth * divided * (elapsed - h / 2))
                fastest =
                    std::max(fastest, kErrorConstant * divided * starting_step_ / moving_per_rate);
            const double moving = moving_per_rate * fastest;
            const double floor = tol_.trtol * absolute_[i];
            const double ratio = kErrorConstant * h * h * divided / (moving * h + floor);
            if (ratio > verdict.ratio) verdict = {true, ratio, static_cast<int>(i)};
            // The step at which the estimate meets the allowance:
            // kErrorConstant * divided * s^2 = moving * s + floor.
            const double c = kErrorConstant * divided;
            if (c > 0)
                allowed_step = std::min(
                    allowed_step, (moving + std::sqrt(moving * moving + 4 * c * floor)) / (2 * c));
        }
        verdict.accepted = allowed_step >= kAcceptable * h;
    }
    if (!verdict.accepted) {
        ++rejected_;
        step_ = rung(std::max(allowed_step, h / 10));
        if (step_ < min_step_ || time_ + step_ <= time_)
            throw std::runtime_error("time step too small at t = " + std::to_string(time_) +
                                     " s: " + std::to_string(step_) + " s");
        return verdict;
    }
    ++accepted_;
    for (std::size_t i = 0; i < states.size(); ++i) {
        fastest_[i] = std::max(fastest_[i], std::abs(states[i] - last_[i]) / h);
        kind_fastest_[kinds_[i]] = std::max(kind_fastest_[kinds_[i]], fastest_[i]);
    }
    older_.swap(last_);
    last_.assign(states.begin(), states.end());
    older_time_ = time_;
    time_ = t;
    ++points_;
    step_ = next_step(h, allowed_step);
    if (t == breakpoint_ && t < stop_) {
        // The waves bend here: the points before it say nothing of the
        // curvature after it, so the control starts afresh, from a short step.
        breakpoint_ = next_breakpoint_(t);
        step_ = untested_share() * std::min(step_, next_stop() - t);
        points_ = 1;
        segment_start_ = t;
    }
    return verdict;
}

void StepControl::settle(std::span<const double> states) {
    last_.assign(states.begin(), states.end());
}

}  // namespace ref
