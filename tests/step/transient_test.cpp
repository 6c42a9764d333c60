// A small transient driven as the host drives it: the host threads each
// step's current back in as PreviousCurrents, and the library's elements
// must behave as an ideal inductor and an ideal sine source.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "step_host.h"

namespace {

using steptest::kBranch;
using steptest::StepHost;

TEST(Transient, InductorUnderConstantVoltageIntegratesLinearly) {
    struct Case {
        const char* what;
        double inductance, medium, volts, step;
    };
    const Case cases[] = {
        {"simple inductor, 0.5 H, 2 V, 1 ms", 0.5, 0, 2, 1e-3},
        {"variable inductor, 10 mH at 40 %, -5 V, 10 us", 10e-3, 40, -5, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StepHost host;
        double inductance = c.inductance;
        if (c.medium != 0) {
            host.variable_inductor(c.inductance, 0, c.medium);
            inductance = c.inductance * c.medium / 100;
        } else {
            host.simple_inductor(c.inductance, 0);
        }
        host.time_step = c.step;
        host.previous[kBranch] = 0;
        for (int k = 1; k <= 1000; ++k) {
            host.time = k * c.step;
            host.solution[kBranch] = c.volts;
            host.calc(2);  // the host's iteration at this time point
            host.calc(5);  // the check once the point is accepted
            const double expected = k * c.volts * c.step / inductance;
            ASSERT_NEAR(host.currents[kBranch], expected, 1e-12 * std::fabs(expected))
                << "after " << k << " steps";
            ASSERT_EQ(host.behaviour, 2);
            host.previous[kBranch] = host.currents[kBranch];
        }
        EXPECT_TRUE(host.messages().empty());
    }
}

TEST(Transient, MainsTransformerFollowsTheSineOverAPeriod) {
    StepHost host;
    const double volts = 12, hertz = 50;
    host.mains_transformer(volts, 0, hertz);
    const int points = 200;
    const double period = 1 / hertz;
    double highest = 0, lowest = 0;
    for (int j = 0; j <= points; ++j) {
        host.time = j * period / points;
        host.solution[kBranch] = 0.1;  // the current the host solved for
        host.calc(1);
        const double expected = volts * std::sin(2 * std::numbers::pi * hertz * host.time);
        ASSERT_NEAR(host.result, expected, 1e-9) << "at t = " << host.time;
        ASSERT_EQ(host.voltages[kBranch], host.result);
        ASSERT_EQ(host.currents[kBranch], 0.1);
        highest = std::fmax(highest, host.result);
        lowest = std::fmin(lowest, host.result);
    }
    EXPECT_DOUBLE_EQ(highest, volts);
    EXPECT_DOUBLE_EQ(lowest, -volts);
}

}  // namespace
