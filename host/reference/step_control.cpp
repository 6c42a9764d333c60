#include "step_control.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace ref {

namespace {

// The step is never cut below tmax times this, as in SPICE.
constexpr double kFloorOfMaxStep = 1e-11;
// Backward Euler's error constant: its local error is h^2 x''/2. SPICE
// multiplies it with the second divided difference, which is x''/2, and
// sets trtol's default of 7 for that estimate; so does this control.
constexpr double kErrorConstant = 0.5;
// As in SPICE, a step is kept when the step the estimate allows is at
// least 0.9 of it, and the next step is what the estimate allows.
constexpr double kAcceptable = 0.9;
constexpr double kGrowth = 2.0;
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

}  // namespace

StepControl::StepControl(const Tolerances& tolerances, std::vector<double> absolute,
                         std::vector<int> kinds, double first_step, double max_step, double stop,
                         std::function<double(double)> next_breakpoint)
    : tol_(tolerances),
      absolute_(std::move(absolute)),
      kinds_(std::move(kinds)),
      max_step_(max_step),
      min_step_(kFloorOfMaxStep * max_step),
      stop_(stop),
      next_breakpoint_(std::move(next_breakpoint)),
      breakpoint_(next_breakpoint_(0.0)),
      step_(std::min(first_step, max_step) * std::min(1.0, tolerances.reltol / kDefaultReltol)) {}

void StepControl::start(std::span<const double> states) {
    time_ = 0;
    last_.assign(states.begin(), states.end());
    older_ = last_;
    fastest_.assign(states.size(), 0.0);
    kinds_.resize(states.size(), 0);
    kind_fastest_.assign(kinds_.empty() ? 0 : *std::max_element(kinds_.begin(), kinds_.end()) + 1,
                         0.0);
    points_ = 1;
}

double StepControl::untested_share() const {
    return kAfterBreakpoint * std::min(1.0, tol_.reltol / kDefaultReltol);
}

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
        for (std::size_t i = 0; i < states.size(); ++i) {
            const double slope = (states[i] - last_[i]) / h;
            const double slope_before = (last_[i] - older_[i]) / before;
            const double divided = std::abs(slope - slope_before) / (h + before);
            const double fastest =
                std::max({fastest_[i], std::abs(slope), kShareOfKind * kind_fastest_[kinds_[i]]});
            const double moving = tol_.trtol * tol_.reltol * fastest;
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
    }
    return verdict;
}

void StepControl::settle(std::span<const double> states) {
    last_.assign(states.begin(), states.end());
}

}  // namespace ref
