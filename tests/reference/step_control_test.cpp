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
#include <vector>

#include "analysis/stepping.h"
#include "analysis/transient.h"
#include "circuit/circuit.h"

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
ref::StepControl one_state(double max_step) {
    return ref::StepControl({}, {1e-12}, {1}, max_step / 10, max_step, 1.0,
                            [](double) { return kNone; });
}

TEST(StepControl, RejectsAStepOverItsToleranceAndRetriesShorterFromTheSameTime) {
    ref::StepControl control = one_state(1e-3);
    const auto x = [](double t) { return std::sin(50 * t); };
    control.start(std::vector<double>{0.0});
    for (int k = 0; k < 5; ++k) {
        const std::vector<double> state{x(control.trial_time())};
        ASSERT_TRUE(control.judge(state).accepted);
    }
    const double time = control.time(), trial = control.trial_time();
    // A trial far off the smooth wave, as after a corner the control did not know.
    const auto verdict = control.judge(std::vector<double>{x(trial) + 0.1});
    EXPECT_FALSE(verdict.accepted);
    EXPECT_GT(verdict.ratio, 1.0);
    EXPECT_EQ(verdict.worst, 0);
    EXPECT_EQ(control.time(), time);
    EXPECT_LT(control.trial_time() - time, (trial - time) / 2);
    EXPECT_EQ(control.rejected(), 1);
    EXPECT_TRUE(control.judge(std::vector<double>{x(control.trial_time())}).accepted);
}

// Where the error sets the steps, the estimate drifts a little from step to
// step; every new length refactors the circuit matrix, so the step must
// keep its length through that drift, and still never pass its allowance.
// A cubic's allowed step grows in proportion to the time, slowly.
TEST(StepControl, KeepsItsStepThroughADriftingEstimateOnALadderOfLengths) {
    constexpr double kMax = 1e-3;
    ref::StepControl control = one_state(kMax);
    const auto x = [](double t) { return t * t * t; };
    control.start(std::vector<double>{0.0});
    std::vector<double> steps;
    double worst = 0;
    while (control.time() < 0.1) {
        const double t = control.trial_time(), h = t - control.time();
        const auto verdict = control.judge(std::vector<double>{x(t)});
        if (!verdict.accepted) continue;
        steps.push_back(h);
        worst = std::max(worst, verdict.ratio);
    }
    ASSERT_GT(steps.size(), 200u);  // the error, not tmax (100 steps), set them
    // An accepted step allows at least 0.9 of itself.
    EXPECT_LT(worst, 1.25);
    int changes = 0;
    for (std::size_t i = 1; i < steps.size(); ++i) {
        changes += steps[i] != steps[i - 1];
        // After the first step, every length is tmax * 2^(-k/4).
        const double k = -4 * std::log2(steps[i] / kMax);
        EXPECT_NEAR(k, std::round(k), 1e-6) << "step " << i << ": " << steps[i];
    }
    EXPECT_LT(changes, static_cast<int>(steps.size()) / 10);
    EXPECT_LE(control.rejected(), 10);
}

// A state starting from rest has no swing yet to judge its error by. One
// whose rate grows from nought as a constant curvature makes it grow (the
// onset of a sine) is held to the error of a .tran step, so that it steps
// at tmax from the start at the default reltol, as ngspice does, and ten
// times finer at a ten times tighter one; a wave dying away from the start
// (an RC's charge) or one whose curvature grows keeps its own scale, and
// the error sets its first steps.
TEST(StepControl, AStateStartingFromRestIsJudgedByTheTranStep) {
    constexpr double kMax = 1e-5, kW = 2 * std::numbers::pi / (1000 * kMax);
    struct Case {
        const char* what;
        double (*x)(double);
        double tighter;
        double shortest_over_tmax_at_least, shortest_over_tmax_below;
    };
    const Case cases[] = {
        {"sine from rest", [](double t) { return 1 - std::cos(kW * t); }, 1, 0.999, 1.001},
        {"sine from rest, 10 x tighter", [](double t) { return 1 - std::cos(kW * t); }, 10, 0.05,
         0.101},
        {"charge dying away", [](double t) { return 1 - std::exp(-t / (10 * kMax)); }, 1, 0, 0.2},
        {"cubic", [](double t) { return std::pow(t / kMax, 3); }, 1, 0, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ref::Tolerances tol;
        tol.reltol /= c.tighter;
        tol.abstol /= c.tighter;
        ref::StepControl control(tol, {tol.abstol}, {1}, kMax, kMax, 200 * kMax,
                                 [](double) { return kNone; });
        control.start(std::vector<double>{c.x(0)});
        double shortest = kMax;
        while (!control.finished()) {
            const double t = control.trial_time(), h = t - control.time();
            if (control.judge(std::vector<double>{c.x(t)}).accepted)
                shortest = std::min(shortest, h);
        }
        EXPECT_GE(shortest / kMax, c.shortest_over_tmax_at_least);
        EXPECT_LT(shortest / kMax, c.shortest_over_tmax_below);
    }
}

// A state that starts from rest with a faint fast wave, beside a state of
// the circuit that swings widely: judged by its own scale alone, its first
// motion forces steps far shorter than the circuit's waves need; sharing a
// tenth of its kind's scale, it is judged by the waves the circuit carries.
TEST(StepControl, AStateAtRestIsJudgedByTheScaleOfItsKind) {
    const auto wide = [](double t) { return std::sin(2 * std::numbers::pi * 50 * t); };
    const auto faint = [](double t) {
        return t < 0.01 ? 0.0 : 1e-4 * std::sin(2 * std::numbers::pi * 1000 * (t - 0.01));
    };
    const auto steps_while_faint = [&](std::vector<int> kinds) {
        ref::StepControl control({}, {1e-12, 1e-12}, std::move(kinds), 1e-4, 1e-3, 0.02,
                                 [](double) { return kNone; });
        control.start(std::vector<double>{0.0, 0.0});
        int steps = 0;
        while (!control.finished()) {
            const double t = control.trial_time();
            if (control.judge(std::vector<double>{wide(t), faint(t)}).accepted && t > 0.01) ++steps;
        }
        return steps;
    };
    const int own_scale = steps_while_faint({0, 1}), shared = steps_while_faint({0, 0});
    // The faint wave's period is 1 ms: judged by its own scale it takes
    // hundreds of steps a period, judged by the circuit's some tens.
    EXPECT_GT(own_scale, 1000);
    EXPECT_LT(shared, 300) << own_scale;
    EXPECT_GT(shared, 10) << own_scale;  // tmax alone
}

TEST(StepControl, GivesUpWhenTheStepFallsBelowItsFloor) {
    ref::StepControl control = one_state(1e-3);
    control.start(std::vector<double>{0.0});
    for (int k = 0; k < 2; ++k) control.judge(std::vector<double>{0.0});
    // A state that jumps at every trial, however short.
    EXPECT_THROW(
        for (int k = 0; k < 200; ++k) control.judge(std::vector<double>{k % 2 ? 1.0 : -1.0}),
        std::runtime_error);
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
        if (error_before > 0) {
            EXPECT_LT(3 * error, error_before);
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
            // The step after a corner is at most a tenth of the one that
            // would have followed, which is at most half an octave longer
            // than the one before.
            const std::size_t i = at - run.times.begin();
            EXPECT_LE(run.times[i + 1] - run.times[i],
                      0.1 * std::sqrt(2.0) * (run.times[i] - run.times[i - 1]) * 1.0001);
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
