// The reference host's solver on element arrays built by hand, as the
// library's expansion writes them: the primitive codes 1, 2, 3 and 6, the
// inner nodes joined through the links, and the ideal transformer of the
// iron-core circuit, whose two controlled sources must exchange power
// without creating or losing any.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "analysis/transient.h"
#include "circuit/circuit.h"
#include "devices/library/element_circuit.h"

namespace {

struct Term {
    int pin;
    int link;  // element position in the component
    int terminal;
};

struct ElementRow {
    int code;
    double value;
    int control;  // position of the controlling element, -1 for none
    Term t0, t1;
};

// Writes a component's elements the way InitParCompo does, numbered from n0.
std::vector<ElementRecord> elements_of(const std::vector<ElementRow>& rows, int n0) {
    std::vector<ElementRecord> out(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
        ElementRecord& e = out[k];
        std::memset(&e, 0, sizeof e);
        const ElementRow& s = rows[k];
        e.ModelTag = WX_PRIMITIVE_TAG;
        e.ElementType = static_cast<std::uint16_t>(s.code);
        e.ElementNumber = static_cast<std::uint16_t>(n0 + k);
        e.TerminalCount = 2;
        e.Term0LinkTag = e.Term1LinkTag = WX_PRIMITIVE_TAG;
        e.Term0Pin = static_cast<std::int16_t>(s.t0.pin);
        e.Term0LinkNumber = static_cast<std::uint16_t>(n0 + s.t0.link);
        e.Term0LinkTerminal = static_cast<std::uint8_t>(s.t0.terminal);
        e.Term1Pin = static_cast<std::int16_t>(s.t1.pin);
        e.Term1LinkNumber = static_cast<std::uint16_t>(n0 + s.t1.link);
        e.Term1LinkTerminal = static_cast<std::uint8_t>(s.t1.terminal);
        e.Values[0] = s.value;
        if (s.control >= 0) {
            e.Values[1] = n0 + s.control;
            e.ControlOffset = s.control - static_cast<int>(k);
        }
    }
    return out;
}

// The iron-core transformer's seven elements with gain s = +n or -n.
std::vector<ElementRow> iron_core(double l1, double l2, double n, double k, double r1, double r2,
                                  double s) {
    const double m = k * std::sqrt(l1 * l2);
    return {
        {3, l1 - m / n, -1, {0, 3, 1}, {-1, 1, 0}}, {3, m / n, -1, {-1, 0, 1}, {-1, 3, 0}},
        {1, s, 4, {-1, 1, 0}, {-1, 3, 0}},          {2, r1, -1, {-1, 2, 1}, {1, 0, 0}},
        {2, r2, -1, {2, 6, 1}, {-1, 5, 0}},         {6, s, 1, {-1, 4, 1}, {-1, 6, 0}},
        {3, l2 - m * n, -1, {-1, 5, 1}, {3, 4, 0}},
    };
}

ref::Device source(const std::string& name, int a, int b, ref::Waveform wave) {
    ref::Device d;
    d.type = ref::DeviceType::VoltageSource;
    d.name = name;
    d.node[0] = a;
    d.node[1] = b;
    d.wave = wave;
    return d;
}

ref::Device resistor(const std::string& name, int a, int b, double ohm) {
    ref::Device d;
    d.name = name;
    d.node[0] = a;
    d.node[1] = b;
    d.value = ohm;
    return d;
}

ref::Waveform sine(double amplitude, double frequency) {
    ref::Waveform w;
    w.shape = ref::Waveform::Shape::Sin;
    w.p = {0, amplitude, frequency, 0, 0, 0};
    return w;
}

// A sine source on the primary pins (in, 0) and a load on the secondary
// pins (out, 0) of a component built from `rows`.
struct TransformerBench {
    ref::Circuit circuit;
    std::vector<ElementRecord> elements;
    int first = 0;  // device index of element #0

    explicit TransformerBench(const std::vector<ElementRow>& rows, double load = 10.0) {
        elements = elements_of(rows, 11);
        const int in = circuit.node("in"), out = circuit.node("out");
        circuit.devices.push_back(source("v1", in, 0, sine(10.0, 50.0)));
        circuit.devices.push_back(resistor("rload", out, 0, load));
        first = static_cast<int>(circuit.devices.size());
        ref::ComponentElements c{"t1", 0, {in, 0, out, 0}, 0, static_cast<int>(rows.size()) - 1};
        ref::add_component_elements(circuit, c, elements.data(), 0x1234);
        ref::resolve_controls(circuit, elements.data());
    }
};

TEST(IronCoreCircuit, ControlledSourcesConserveThePowerAtEveryStep) {
    for (const double sign : {1.0, -1.0}) {
        TransformerBench bench(iron_core(0.1, 0.4, 2.0, 0.98, 1.0, 2.0, sign * 2.0));
        ref::BranchArrays branches(bench.circuit.devices.size());
        ref::Transient sim(bench.circuit, branches, nullptr);
        sim.solve_operating_point();
        const int cccs = bench.first + 2, vcvs = bench.first + 5;
        double largest = 0, worst = 0;
        for (int k = 1; k <= 2000; ++k) {
            sim.solve_step(k * 1e-5, 1e-5);
            const double p2 = sim.device_voltage(cccs) * sim.device_current(cccs);
            const double p5 = sim.device_voltage(vcvs) * sim.device_current(vcvs);
            largest = std::max(largest, std::abs(p5));
            worst = std::max(worst, std::abs(p2 + p5));
        }
        EXPECT_GT(largest, 0.1) << "the ideal transformer carried no power";
        EXPECT_LT(worst, 1e-9 * largest) << "gain " << sign * 2.0;
    }
}

TEST(IronCoreCircuit, SecondaryFollowsTheTurnsRatioWithTheSignOfTheGain) {
    // Tight coupling and a light load: the secondary is close to n times the
    // primary, in phase for +n and in opposition for -n.
    for (const double sign : {1.0, -1.0}) {
        TransformerBench bench(iron_core(1.0, 4.0, 2.0, 0.999, 0.01, 0.01, sign * 2.0), 1e4);
        ref::BranchArrays branches(bench.circuit.devices.size());
        ref::Transient sim(bench.circuit, branches, nullptr);
        sim.solve_operating_point();
        const int in = bench.circuit.find_node("in"), out = bench.circuit.find_node("out");
        double worst = 0;
        for (int k = 1; k <= 2000; ++k) {
            sim.solve_step(k * 1e-5, 1e-5);
            if (k > 1000)
                worst = std::max(
                    worst, std::abs(sim.node_voltage(out) - sign * 2.0 * sim.node_voltage(in)));
        }
        EXPECT_LT(worst, 0.05 * 20.0) << "gain " << sign * 2.0;
    }
}

TEST(IronCoreCircuit, InnerNodesComeFromTheLinksAndThePrimaryIsIsolated) {
    TransformerBench bench(iron_core(0.1, 0.4, 2.0, 0.98, 1.0, 2.0, 2.0));
    // in, out and the four inner nodes X, Y (primary) and Z, W (secondary).
    ASSERT_EQ(bench.circuit.nodes.size(), 7u);
    const auto& d = bench.circuit.devices;
    const int f = bench.first;
    EXPECT_EQ(d[f + 0].node[1], d[f + 1].node[0]);  // X
    EXPECT_EQ(d[f + 2].node[0], d[f + 1].node[0]);
    EXPECT_EQ(d[f + 2].node[1], d[f + 1].node[1]);  // Y
    EXPECT_EQ(d[f + 3].node[0], d[f + 1].node[1]);
    EXPECT_EQ(d[f + 4].node[1], d[f + 5].node[0]);  // Z
    EXPECT_EQ(d[f + 5].node[1], d[f + 6].node[0]);  // W
    EXPECT_EQ(d[f + 2].control, f + 4);
    EXPECT_EQ(d[f + 5].control, f + 1);
}

// Code 3 in series with code 2 from a DC step of v, after an operating point
// in which the inductance is 0.01 ohm: backward Euler gives the current
// i_k = (i_k-1 + dt V / L) / (1 + dt R / L) exactly, whatever each step's dt.
struct SeriesRl {
    static constexpr double l = 0.05, r = 20.0, v = 3.0;
    static ref::Circuit build() {
        ref::Circuit circuit;
        std::vector<ElementRecord> elements =
            elements_of({{3, l, -1, {0, 1, 1}, {-1, 1, 0}}, {2, r, -1, {-1, 0, 1}, {1, 0, 0}}}, 1);
        const int a = circuit.node("a");
        ref::Waveform step;
        step.shape = ref::Waveform::Shape::Pulse;
        step.p = {0, v, 0, 1e-12, 1e-12, 1, 2};
        circuit.devices.push_back(source("v1", a, 0, step));
        ref::add_component_elements(circuit, {"x", 0, {a, 0}, 0, 1}, elements.data(), 0x1234);
        return circuit;
    }
    ref::Circuit circuit = build();
    ref::BranchArrays branches{circuit.devices.size()};
    ref::Transient sim{circuit, branches, nullptr};
    double expected = 0;
    SeriesRl() { sim.solve_operating_point(); }
    // One step of dt to t; the current the host solved and backward Euler's.
    double step(double t, double dt) {
        sim.solve_step(t, dt);
        expected = (expected + dt * v / l) / (1 + dt * r / l);
        return sim.device_current(1);
    }
};

TEST(PrimitiveElements, InductanceIntegratesWithBackwardEuler) {
    SeriesRl rl;
    EXPECT_NEAR(rl.sim.device_current(1), 0.0, 1e-12);
    const double dt = 1e-4;
    for (int k = 1; k <= 200; ++k) {
        const double i = rl.step(k * dt, dt);
        ASSERT_NEAR(i, rl.expected, 1e-9 * rl.v / rl.r) << "step " << k;
        ASSERT_NEAR(rl.branches.previous[1], rl.sim.device_current(1), 1e-15);
    }
    // The matrix is the same at every transient step: factorised for the
    // operating point and once for the transient, on one analysis.
    EXPECT_EQ(rl.sim.system().factorisations(), 2);
    EXPECT_EQ(rl.sim.system().analyses(), 1);
}

// Steps that go back and forth between lengths, as the step control's do:
// each length's factorisation is kept and used again, and the currents are
// still backward Euler's at the length of each step.
TEST(PrimitiveElements, KeptFactorisationsServeStepsOfEveryLength) {
    SeriesRl rl;
    const std::vector<double> lengths = {1e-4, 2.5e-5, 5e-5, 2.5e-5, 1e-4, 5e-5, 1e-4};
    double t = 0;
    for (int round = 0; round < 3; ++round)
        for (double dt : lengths) {
            t += dt;
            const double i = rl.step(t, dt);
            ASSERT_NEAR(i, rl.expected, 1e-9 * rl.v / rl.r) << "t = " << t;
        }
    // The operating point's and one for each of the three lengths.
    EXPECT_EQ(rl.sim.system().factorisations(), 4);
    EXPECT_EQ(rl.sim.system().analyses(), 1);
}

TEST(PrimitiveElements, ElementArraysTheHostCannotSolveAreRefused) {
    const std::vector<ElementRow> good = iron_core(0.1, 0.4, 2.0, 0.98, 1.0, 2.0, 2.0);
    struct Case {
        const char* what;
        void (*spoil)(std::vector<ElementRecord>&);
        const char* message;
    } cases[] = {
        {"unknown code", [](std::vector<ElementRecord>& e) { e[3].ElementType = 4; },
         "primitive code 4"},
        {"offset and number disagree",
         [](std::vector<ElementRecord>& e) { e[2].ControlOffset = 3; }, "ControlOffset"},
        {"no such controlling element",
         [](std::vector<ElementRecord>& e) {
             e[5].Values[1] = 40;
             e[5].ControlOffset = 40 - e[5].ElementNumber;
         },
         "no element has"},
        {"inner terminal linked to a pin",
         [](std::vector<ElementRecord>& e) {
             e[1].Term0LinkNumber = e[0].ElementNumber;
             e[1].Term0LinkTerminal = 0;
         },
         "links to a pin"},
        {"pin beyond the part", [](std::vector<ElementRecord>& e) { e[4].Term0Pin = 4; },
         "beyond the part's pins"},
        {"three terminals", [](std::vector<ElementRecord>& e) { e[0].TerminalCount = 3; },
         "TerminalCount 3"},
    };
    for (const Case& c : cases) {
        std::vector<ElementRecord> elements = elements_of(good, 11);
        c.spoil(elements);
        ref::Circuit circuit;
        const int in = circuit.node("in"), out = circuit.node("out");
        try {
            ref::add_component_elements(circuit, {"t1", 0, {in, 0, out, 0}, 0, 6}, elements.data(),
                                        0x1234);
            ref::resolve_controls(circuit, elements.data());
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const ref::ElementError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

}  // namespace
