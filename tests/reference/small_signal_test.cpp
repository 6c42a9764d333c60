// The small-signal stamp's default for a device without one of its own: its
// Newton linearisation at the operating point, whatever the constant part
// of its stamp there; and a device with a state but no small-signal model is
// refused rather than dropped.
#include <gtest/gtest.h>

#include <complex>
#include <string>

#include "circuit/ac_system.h"
#include "devices/circuit_device.h"

namespace {

// A nonlinear conductance from node 1 to ground, i = k v^2, linearised at
// the iterate as SPICE linearises: g = 2 k v0 and the current i0 - g v0.
class SquareLaw : public ref::CircuitDevice {
public:
    explicit SquareLaw(ref::State state = ref::State::None) : state_(state) {}
    bool nonlinear() const override { return true; }
    void stamp(const ref::Iterate& at, ref::MnaSystem& system) override {
        const double v = at.voltage(1);
        const double g = 2 * kK * v;
        system.add(0, 0, g);
        system.add_rhs(0, -(kK * v * v - g * v));
    }
    double current(const ref::Iterate& x) const override {
        return kK * x.voltage(1) * x.voltage(1);
    }
    ref::State state() const override { return state_; }
    static constexpr double kK = 0.25;

private:
    ref::State state_;
};

TEST(SmallSignal, DefaultStampIsTheNewtonLinearisationAtTheOperatingPoint) {
    for (const double v0 : {2.0, 0.5, -3.0}) {
        SCOPED_TRACE(v0);
        SquareLaw device;
        const Eigen::VectorXd op = Eigen::VectorXd::Constant(1, v0);
        ref::AcSystem system(1);
        // Two frequencies: the linearisation kept from the first serves the
        // second unchanged.
        for (const double omega : {1.0, 1e6}) {
            system.begin();
            device.stamp_ac(ref::Iterate{op}, omega, system);
            system.add_rhs(0, 1.0);  // 1 A into the node
            const std::complex<double> v = system.solve()[0];
            EXPECT_NEAR(v.real(), 1 / (2 * SquareLaw::kK * v0), 1e-12);
            EXPECT_EQ(v.imag(), 0.0);
        }
    }
}

TEST(SmallSignal, DeviceWithAStateAndNoModelIsRefused) {
    const struct {
        ref::State state;
        const char* said;
    } cases[] = {{ref::State::Charge, "a junction charge"},
                 {ref::State::Voltage, "a capacitance"},
                 {ref::State::Current, "an inductance"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        SquareLaw device(c.state);
        const Eigen::VectorXd op = Eigen::VectorXd::Constant(1, 1.0);
        ref::AcSystem system(1);
        try {
            device.stamp_ac(ref::Iterate{op}, 1.0, system);
            ADD_FAILURE() << "stamped without a small-signal model";
        } catch (const ref::NoSmallSignal& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
    }
}

}  // namespace
