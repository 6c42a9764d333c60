// .ic at the operating point: the node is held at its value, and a branch
// current whose only row is the held node's (an inductor or a source to
// it) stays in that row, as in SPICE, so that the system stays solvable.
#include <gtest/gtest.h>

#include "analysis/transient.h"
#include "circuit/circuit.h"
#include "hand_circuits.h"

namespace {

TEST(InitialConditions, AHeldNodeKeepsTheBranchCurrentsOfItsRow) {
    // V1 - R1 - tank, the tank an inductor, a capacitor and a resistor to
    // ground, held at 0 V by .ic: the inductor's current appears only in
    // the tank's row (a public netlist of an LC tank behind a switch).
    ref::Circuit c;
    const int in = c.node("in"), tank = c.node("tank");
    const auto add = [&](ref::DeviceType type, const char* name, int a, int b, double value) {
        c.devices.push_back(hand::device(type, name, a, b, value));
    };
    add(ref::DeviceType::VoltageSource, "v1", in, 0, 5);
    add(ref::DeviceType::Resistor, "r1", in, tank, 100);
    add(ref::DeviceType::Inductor, "l1", tank, 0, 0.5);
    add(ref::DeviceType::Capacitor, "c1", tank, 0, 10e-6);
    add(ref::DeviceType::Resistor, "rloss", tank, 0, 50e3);
    c.initial_voltages = {{tank, 0.0}};
    ref::BranchArrays branches(c.devices.size());
    ref::Transient sim(c, branches, nullptr);
    ASSERT_NO_THROW(sim.solve_operating_point());
    EXPECT_NEAR(sim.node_voltage(tank), 0, 1e-12);
    EXPECT_NEAR(sim.node_voltage(in), 5, 1e-12);
    // As in ngspice, the held row gives the inductor no current of R1's.
    EXPECT_NEAR(sim.device_current(2), 0, 1e-12);
    // A held node without branch currents in its row is held exactly.
    ref::Circuit rc;
    const int a = rc.node("a");
    c.devices.clear();
    add(ref::DeviceType::Resistor, "r1", a, 0, 1e3);
    add(ref::DeviceType::Capacitor, "c1", a, 0, 1e-6);
    rc.devices = c.devices;
    rc.initial_voltages = {{a, 2}};
    ref::BranchArrays rc_branches(rc.devices.size());
    ref::Transient rc_sim(rc, rc_branches, nullptr);
    rc_sim.solve_operating_point();
    EXPECT_DOUBLE_EQ(rc_sim.node_voltage(a), 2);
}

}  // namespace
