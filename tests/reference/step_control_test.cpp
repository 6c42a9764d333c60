// The reference host's time-step control: the sources' corners, the
// rejection and retry of a step over its tolerance, and a whole run of an
// RC circuit against its exact response, whose error must shrink with the
// tolerances and whose steps land on every corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/stepping.h"
#include "analysis/transient.h"
#include "circuit/circuit.h"
#include "netlist/numbers.h"

namespace {

constexpr double kNone = std::numeric_limits<double>::infinity();

ref::Waveform wave(ref::Waveform::Shape shape, std::vector<double> p) {
    ref::Waveform w;
    w.shape = shape;
    w.p = std::move(p);
    return w;
}

TEST(Breakpoints, AreTheCornersOfPulsesAndTheDelayOfASine) {
    using S = ref::Waveform::Shape;
    struct Case {
        const char* what;
        ref::Waveform wave;
        std::vector<double> from, next;
    };
    const Case cases[] = {
        {"pulse train",
         wave(S::Pulse, {0, 1, 1e-3, 1e-4, 2e-4, 5e-4, 2e-3}),
         {0, 1e-3, 1.1e-3, 1.6e-3, 1.8e-3, 3e-3, 3.05e-3},
         {1e-3, 1.1e-3, 1.6e-3, 1.8e-3, 3e-3, 3.1e-3, 3.1e-3}},
        // A period shorter than the pulse cuts it: the next period starts first.
        {"period inside the pulse",
         wave(S::Pulse, {0, 1, 0, 1e-3, 1e-3, 5e-3, 3e-3}),
         {0, 1e-3, 3e-3},
         {1e-3, 3e-3, 4e-3}},
        // Two pulses of a train: none after the second.
        {"two pulses",
         wave(S::Pulse, {0, 1, 1e-3, 1e-4, 2e-4, 5e-4, 2e-3, 2}),
         {2.9e-3, 3.7e-3, 3.8e-3, 5e-3},
         {3e-3, 3.8e-3, kNone, kNone}},
        {"single pulse",
         wave(S::Pulse, {0, 1, 1e-3, 1e-4, 1e-4, 1e-3, 0}),
         {2.15e-3, 2.25e-3},
         {2.2e-3, kNone}},
        {"delayed sine", wave(S::Sin, {0, 1, 50, 2e-3, 0, 0}), {0, 2e-3}, {2e-3, kNone}},
        {"sine", wave(S::Sin, {0, 1, 50, 0, 0, 0}), {0}, {kNone}},
        // Two points at one time make a step of the curve.
        {"piecewise linear",
         wave(S::Pwl, {0, 0, 1e-3, 1, 1e-3, 2, 3e-3, 0}),
         {0, 5e-4, 1e-3, 3e-3},
         {1e-3, 1e-3, 3e-3, kNone}},
        {"exp", wave(S::Exp, {0, 1, 1e-3, 1e-4, 2e-3, 1e-4}), {0, 1e-3, 2e-3}, {1e-3, 2e-3, kNone}},
        {"constant", wave(S::Dc, {1}), {0}, {kNone}},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i < c.from.size(); ++i) {
            const double got = c.wave.next_breakpoint(c.from[i]);
            if (c.next[i] == kNone)
                EXPECT_EQ(got, kNone) << c.what << " after " << c.from[i];
            else
                EXPECT_NEAR(got, c.next[i], 1e-15) << c.what << " after " << c.from[i];
        }
}

// A control of one state with no breakpoint before the stop time.
ref::StepControl one_state(double max_step, ref::Tolerances tol = {}) {
    return ref::StepControl(tol, {tol.abstol}, max_step / 10, max_step, 1.0,
                            [](double) { return kNone; });
}

// Starts a control of one state on x(t): the states at 0, then the probe.
void start(ref::StepControl& control, double (*x)(double)) {
    control.start(std::vector<double>{x(0)});
    const auto probe = control.judge(std::vector<double>{x(control.trial_time())});
    ASSERT_TRUE(probe.probe);
    ASSERT_FALSE(probe.accepted);
    ASSERT_EQ(control.time(), 0.0);
    ASSERT_EQ(control.rejected(), 0);
}

// Runs the control on x(t) to `until`; the accepted steps.
std::vector<double> run(ref::StepControl& control, double (*x)(double), double until) {
    std::vector<double> steps;
    while (control.time() < until && !control.finished()) {
        const double t = control.trial_time(), h = t - control.time();
        if (control.judge(std::vector<double>{x(t)}).accepted) steps.push_back(h);
    }
    return steps;
}

double sine(double t) { return std::sin(50 * t); }

TEST(StepControl, RejectsAStepOverItsToleranceAndRetriesShorterFromTheSameTime) {
    ref::StepControl control = one_state(1e-3);
    start(control, sine);
    run(control, sine, 0.02);
    const double time = control.time(), trial = control.trial_time();
    // A trial far off the smooth wave, as after a corner the control did not know.
    const auto verdict = control.judge(std::vector<double>{sine(trial) + 0.1});
    EXPECT_FALSE(verdict.accepted);
    EXPECT_FALSE(verdict.probe);
    EXPECT_GT(verdict.ratio, 1.0);
    EXPECT_EQ(verdict.worst, 0);
    EXPECT_EQ(control.time(), time);
    EXPECT_LT(control.trial_time() - time, (trial - time) / 2);
    EXPECT_EQ(control.rejected(), 1);
    EXPECT_TRUE(control.judge(std::vector<double>{sine(control.trial_time())}).accepted);
}

// The first step of the run is tested against the rate the probe measured:
// a state that starts moving fast (an inductor started with a current into
// a capacitor) has its first trial rejected and retried shorter, where a
// state at rest keeps it.
TEST(StepControl, TheFirstStepOfTheRunIsTestedLikeAnyOther) {
    struct Case {
        const char* what;
        double (*x)(double);
        int rejected_first;
    };
    const Case cases[] = {
        {"oscillation from an initial rate", [](double t) { return std::sin(2e4 * t); }, 1},
        {"at rest", [](double) { return 1.0; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ref::StepControl control = one_state(1e-3);
        start(control, c.x);
        const double first = control.trial_time();
        const bool accepted = control.judge(std::vector<double>{c.x(first)}).accepted;
        EXPECT_EQ(control.rejected(), c.rejected_first);
        EXPECT_EQ(accepted, c.rejected_first == 0);
        if (!accepted) {
            EXPECT_LT(control.trial_time(), first);
        }
    }
}

// After a breakpoint the first step is at most a tenth of the step before
// it and of the time to the next breakpoint (a source's edge is crossed in
// several steps), and it is tested: a rate that turns sharply there, as at
// the corner of a current ramp, has it rejected.
TEST(StepControl, TheFirstStepAfterABreakpointIsShortAndTested) {
    constexpr double kCorner = 0.5e-3, kEdge = 1e-4;
    const auto breakpoints = [](double t) {
        return t < kCorner ? kCorner : t < kCorner + kEdge ? kCorner + kEdge : kNone;
    };
    ref::StepControl control({}, {1e-12}, 1e-5, 1e-4, 1e-3, breakpoints);
    // Nothing before the corner, then a steep ramp.
    const auto x = [](double t) { return t < kCorner ? 0.0 : 1e3 * (t - kCorner); };
    control.start(std::vector<double>{0.0});
    control.judge(std::vector<double>{0.0});  // the probe
    while (control.time() < kCorner) {
        const double t = control.trial_time();
        ASSERT_TRUE(control.judge(std::vector<double>{x(t)}).accepted) << t;
    }
    ASSERT_EQ(control.time(), kCorner);
    const double first = control.trial_time() - kCorner;
    EXPECT_LE(first, 0.1 * kEdge * (1 + 1e-9));
    const int rejected = control.rejected();
    EXPECT_FALSE(control.judge(std::vector<double>{x(kCorner + first)}).accepted);
    EXPECT_EQ(control.rejected(), rejected + 1);
    EXPECT_LT(control.trial_time() - kCorner, first);
}

// Where the error sets the steps, they follow the estimate's order: backward
// Euler's error grows with the square of the step, so 100 times tighter
// tolerances (or a 100 times smaller trtol) give about 10 times shorter
// steps. Far from the start, on a sine whose period is ten tmax.
TEST(StepControl, ErrorLimitedStepsFollowTheSquareRootOfTheTolerances) {
    constexpr double kMax = 1e-3;
    const auto median_step = [](ref::Tolerances tol) {
        ref::StepControl control = one_state(kMax, tol);
        const auto x = [](double t) { return std::sin(2 * std::numbers::pi * 100 * t) + 2; };
        control.start(std::vector<double>{x(0)});
        control.judge(std::vector<double>{x(control.trial_time())});
        run(control, x, 0.02);
        std::vector<double> steps = run(control, x, 0.04);
        std::sort(steps.begin(), steps.end());
        return steps[steps.size() / 2];
    };
    const double base = median_step({});
    EXPECT_LT(base, kMax / 2);  // the error, not tmax
    ref::Tolerances tighter;
    tighter.reltol /= 100;
    tighter.abstol /= 100;
    ref::Tolerances relaxed_less;
    relaxed_less.trtol /= 100;
    for (const auto& [what, tol] :
         {std::pair{"reltol", tighter}, std::pair{"trtol", relaxed_less}}) {
        const double ratio = base / median_step(tol);
        EXPECT_GT(ratio, 10 / 1.5) << what;
        EXPECT_LT(ratio, 10 * 1.5) << what;
    }
}

// A state whose values stay below its absolute tolerance never limits the
// step, however wildly it moves: subnormal values at the far end of a long
// ladder, or noise of a tenth of abstol.
TEST(StepControl, ValuesBelowTheAbsoluteToleranceNeverShrinkAStep) {
    const double cases[] = {1e-318, 1e-13};
    for (double size : cases) {
        SCOPED_TRACE(size);
        ref::StepControl control({}, {1e-12, 1e-12}, 1e-6, 1e-5, 1e-3,
                                 [](double) { return kNone; });
        const auto states = [&](int k) { return std::vector<double>{1.0, k % 2 ? size : -size}; };
        control.start(states(0));
        control.judge(states(1));  // the probe
        int k = 0;
        while (!control.finished()) ASSERT_TRUE(control.judge(states(++k)).accepted);
        EXPECT_EQ(control.rejected(), 0);
        EXPECT_LT(control.accepted(), 110);  // tmax from the fifth step on
    }
}

// Two states of one library part, a winding's current of 1 A and a small
// ringing current of 1 mA in its other inductance: alone, the ringing is
// held to reltol of its own size and sets short steps; in one group with
// the winding it is held to the winding's size, as SPICE holds a coupled
// winding to its flux, and the steps are the winding's own.
TEST(StepControl, StatesOfOnePartAreHeldToTheLargestOfThem) {
    const auto states = [](double t) {
        return std::vector<double>{std::sin(50 * t), 1e-3 * std::sin(2e4 * t)};
    };
    const auto accepted = [&](std::vector<int> groups) {
        ref::StepControl control({}, {1e-12, 1e-12}, 1e-5, 1e-3, 0.1, [](double) { return kNone; });
        control.share_scales(std::move(groups));
        control.start(states(0));
        control.judge(states(control.trial_time()));  // the probe
        while (!control.finished()) control.judge(states(control.trial_time()));
        return control.accepted();
    };
    const int apart = accepted({-1, -1}), grouped = accepted({0, 0});
    const int winding_alone = [&] {
        ref::StepControl control({}, {1e-12}, 1e-5, 1e-3, 0.1, [](double) { return kNone; });
        const auto first = [&](double t) { return std::vector<double>{states(t)[0]}; };
        control.start(first(0));
        control.judge(first(control.trial_time()));
        while (!control.finished()) control.judge(first(control.trial_time()));
        return control.accepted();
    }();
    // Apart, about 16500 points; grouped, within twice the winding's own.
    EXPECT_GT(apart, 10 * grouped);
    EXPECT_LT(grouped, 2 * winding_alone);
}

TEST(StepControl, GivesUpWhenTheStepFallsBelowItsFloor) {
    ref::StepControl control = one_state(1e-3);
    start(control, [](double) { return 0.0; });
    for (int k = 0; k < 2; ++k) control.judge(std::vector<double>{0.0});
    // A state that jumps at every trial, however short.
    EXPECT_THROW(
        for (int k = 0; k < 200; ++k) control.judge(std::vector<double>{k % 2 ? 1.0 : -1.0}),
        std::runtime_error);
}

// A state whose change over a step leaves the range of a double (a
// vanishing inductance on a large voltage): the run ends at once, saying
// why, instead of shortening the step to its floor.
TEST(StepControl, GivesUpAtOnceWhenAStatesRateOverflows) {
    ref::StepControl control = one_state(1e-3);
    start(control, [](double) { return 0.0; });
    try {
        control.judge(std::vector<double>{std::numeric_limits<double>::max() / 2});
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("not finite"), std::string::npos) << e.what();
    }
    EXPECT_EQ(control.rejected(), 0);
}

// A pulse train whose corner at the stop time is summed from its periods
// and so lands a rounding before it: the run ends there rather than
// trying a step of that rounding.
TEST(Stepping, ABreakpointJustBeforeTheStopTimeEndsTheRun) {
    ref::Circuit c;
    const int in = c.node("in"), out = c.node("out");
    ref::Device v;
    v.type = ref::DeviceType::VoltageSource;
    v.name = "v1";
    v.node[0] = in;
    v.wave.shape = ref::Waveform::Shape::Pulse;
    // As the netlist reader reads PULSE(0 5 0 100n 100n 19.8u 50u) and .tran 0.5u 3m.
    const auto n = [](const char* text) { return *ref::parse_spice_number(text); };
    v.wave.p = {0, 5, 0, n("100n"), n("100n"), n("19.8u"), n("50u")};
    v.wave.complete(n("0.5u"), n("3m"));
    ref::Device r;
    r.type = ref::DeviceType::Resistor;
    r.name = "r1";
    r.node[0] = in;
    r.node[1] = out;
    r.value = 100;
    ref::Device cap;
    cap.type = ref::DeviceType::Capacitor;
    cap.name = "c1";
    cap.node[0] = out;
    cap.value = 100e-9;
    c.devices = {v, r, cap};
    ref::BranchArrays branches(c.devices.size());
    ref::Transient sim(c, branches, nullptr);
    sim.solve_operating_point();
    ref::RunSettings settings;
    settings.step = n("0.5u");
    settings.stop = n("3m");
    const ref::Stepping stepping(settings, c);
    double last = 0;
    EXPECT_NO_THROW(stepping.run(
        sim, [](std::vector<double>&) {}, [&](double t, std::span<const double>) { last = t; },
        [](double, double, const ref::StepControl::Verdict&) {}, [](double) {}));
    EXPECT_NEAR(last, settings.stop, 1e-15);
}

// V1 drives C1 through R1 with one pulse of rise `rise`.
struct RcRun {
    static constexpr double kR = 1e3, kC = 1e-6, kV = 5, kDelay = 1e-3, kRise = 1e-4, kWidth = 3e-3;
    ref::Circuit circuit;
    std::vector<double> times, voltages;
    ref::RunCounts counts;

    // The exact capacitor voltage of the pulse's first edge and plateau.
    static double exact(double t) {
        const double tau = kR * kC;
        const auto ramp = [&](double s) {
            return kV / kRise * (s - tau * (1 - std::exp(-s / tau)));
        };
        if (t <= kDelay) return 0;
        if (t <= kDelay + kRise) return ramp(t - kDelay);
        return kV + (ramp(kRise) - kV) * std::exp(-(t - kDelay - kRise) / tau);
    }

    explicit RcRun(ref::RunSettings settings) {
        const int in = circuit.node("in"), out = circuit.node("out");
        ref::Device v;
        v.type = ref::DeviceType::VoltageSource;
        v.name = "v1";
        v.node[0] = in;
        v.wave = wave(ref::Waveform::Shape::Pulse, {0, kV, kDelay, kRise, kRise, kWidth, 0});
        ref::Device r;
        r.name = "r1";
        r.node[0] = in;
        r.node[1] = out;
        r.value = kR;
        ref::Device c;
        c.type = ref::DeviceType::Capacitor;
        c.name = "c1";
        c.node[0] = out;
        c.value = kC;
        circuit.devices = {v, r, c};
        ref::BranchArrays branches(circuit.devices.size());
        ref::Transient sim(circuit, branches, nullptr);
        sim.solve_operating_point();
        const ref::Stepping stepping(settings, circuit);
        counts = stepping.run(
            sim, [&](std::vector<double>& now) { now = {sim.node_voltage(out)}; },
            [&](double t, std::span<const double> values) {
                times.push_back(t);
                voltages.push_back(values[0]);
            },
            [](double, double, const ref::StepControl::Verdict&) {}, [](double) {});
    }
    double worst_error() const {
        double worst = 0;
        for (std::size_t i = 0; i < times.size(); ++i)
            worst = std::max(worst, std::abs(voltages[i] - exact(times[i])));
        return worst / kV;
    }
};

ref::RunSettings rc_settings(double tighter) {
    ref::RunSettings s;
    s.step = 1e-4;
    s.stop = 3e-3;
    // A long tmax: the error control alone sets the steps.
    s.max_step = 1e-3;
    s.tolerances.reltol /= tighter;
    s.tolerances.vntol /= tighter;
    return s;
}

TEST(Stepping, ErrorShrinksWithTheTolerancesAndStepsLandOnTheCorners) {
    double error_before = 0;
    long long points_before = 0;
    for (double tighter : {1.0, 10.0, 100.0}) {
        const RcRun run(rc_settings(tighter));
        const double error = run.worst_error();
        SCOPED_TRACE(tighter);
        EXPECT_LT(error, 0.05);
        // Backward Euler's error is first order in the step, and the steps
        // shrink with the square root of the tolerances: about sqrt(10)
        // times smaller error per tenfold.
        if (error_before > 0) {
            EXPECT_LT(2.5 * error, error_before);
            EXPECT_GT(run.counts.accepted, points_before);
        }
        error_before = error;
        points_before = run.counts.accepted;
        // Output at every accepted point, from time 0 to the stop time.
        ASSERT_EQ(run.times.size(), run.counts.accepted + 1);
        EXPECT_EQ(run.times.back(), 3e-3);
        for (double corner : {RcRun::kDelay, RcRun::kDelay + RcRun::kRise}) {
            const auto at = std::find(run.times.begin(), run.times.end(), corner);
            ASSERT_NE(at, run.times.end()) << "no step lands on " << corner;
            // The step after a corner is at most a tenth of the time to the
            // next corner (the edge) and of twice the step before.
            const std::size_t i = at - run.times.begin();
            const double step_after = run.times[i + 1] - run.times[i];
            EXPECT_LE(step_after, 0.1 * 2 * (run.times[i] - run.times[i - 1]) * 1.0001);
            if (corner == RcRun::kDelay) {
                EXPECT_LE(step_after, 0.1 * RcRun::kRise * 1.0001);
            }
        }
    }
}

TEST(Stepping, FixedStepsAndInterpolatedOutputKeepTheStepGrid) {
    ref::RunSettings fixed = rc_settings(1);
    fixed.fixed = true;
    const RcRun f(fixed);
    EXPECT_EQ(f.counts.accepted, 30);
    EXPECT_EQ(f.counts.rejected, 0);
    ASSERT_EQ(f.times.size(), 31u);
    for (std::size_t k = 0; k < f.times.size(); ++k) EXPECT_EQ(f.times[k], k * 1e-4);
    ref::RunSettings interpolated = rc_settings(1);
    interpolated.interpolate = true;
    interpolated.start = 1e-3;
    const RcRun a(interpolated);
    EXPECT_GT(a.counts.accepted, 30);
    ASSERT_EQ(a.times.size(), 21u);  // 1 ms to 3 ms every 0.1 ms
    for (std::size_t k = 0; k < a.times.size(); ++k) {
        EXPECT_NEAR(a.times[k], 1e-3 + k * 1e-4, 1e-15);
        // Interpolated between accepted points, about as close as they are.
        EXPECT_NEAR(a.voltages[k], RcRun::exact(a.times[k]), 0.05 * RcRun::kV) << a.times[k];
    }
}

}  // namespace
