#include "model/circuits.h"

#include <cmath>
#include <span>

#include "frame/failure.h"
#include "parameters/turns_ratio.h"

namespace wx::model {

namespace {

// What an element's Values[0] holds, in the circuit's quantities.
enum class Formula {
    PrimaryLessMutual,              // L1 - M
    SecondaryLessMutual,            // L2 - M
    Mutual,                         // M
    PrimaryLessMutualPerRatio,      // L1 - M / n
    MutualPerRatio,                 // M / n
    SecondaryLessMutualTimesRatio,  // L2 - M * n
    PrimaryResistance,              // R1
    SecondaryResistance,            // R2
    Gain,                           // s
};

struct CircuitElement {
    std::uint16_t type;
    Formula value;
    TerminalPlan terminals[2];
    int control = kNoControl;
};

// Where the circuit's inputs sit in the kind's parameter sheet.
struct SheetPositions {
    std::size_t l1, l2, coupling, r1, r2;
    bool has_ratio;
    std::size_t ratio;
};

struct Circuit {
    SheetPositions inputs;
    std::span<const CircuitElement> elements;
};

constexpr std::int16_t X = kInnerNode;  // any node inside the component

constexpr std::uint16_t kCurrentControlledCurrent = WX_PRIM_CURRENT_CONTROLLED_CURRENT;
constexpr std::uint16_t kResistance = WX_PRIM_RESISTANCE;
constexpr std::uint16_t kInductance = WX_PRIM_INDUCTANCE;
constexpr std::uint16_t kVoltageControlledVoltage = WX_PRIM_VOLTAGE_CONTROLLED_VOLTAGE;

// Kinds 3 and 4: pin 0 to X through #0 and pin 2 to X through #1 (the two
// leakage branches), X to Y through #2 (the shared branch carrying M), Y to
// pin 1 through R1 and Y to pin 3 through R2. Both windings meet at Y.
constexpr CircuitElement kCoupledElements[] = {
    {kInductance, Formula::PrimaryLessMutual, {{0, 3, 1}, {X, 1, 1}}},
    {kInductance, Formula::SecondaryLessMutual, {{2, 4, 1}, {X, 0, 1}}},
    {kInductance, Formula::Mutual, {{X, 1, 1}, {X, 3, 0}}},
    {kResistance, Formula::PrimaryResistance, {{X, 2, 1}, {1, 0, 0}}},
    {kResistance, Formula::SecondaryResistance, {{X, 2, 1}, {3, 1, 0}}},
};

// Kinds 5 and 6: on the primary side pin 0 to X through the leakage #0, X to
// Y through the magnetising inductance #1 and, across it, the current source
// #2, Y to pin 1 through R1; on the secondary side pin 2 to Z through R2, Z to
// W through the voltage source #5, W to pin 3 through the leakage #6. The
// sources form the ideal transformer: #5 follows the voltage across #1, #2
// the current through #4. The two sides share no node.
constexpr CircuitElement kIronCoreElements[] = {
    {kInductance, Formula::PrimaryLessMutualPerRatio, {{0, 3, 1}, {X, 1, 0}}},
    {kInductance, Formula::MutualPerRatio, {{X, 0, 1}, {X, 3, 0}}},
    {kCurrentControlledCurrent, Formula::Gain, {{X, 1, 0}, {X, 3, 0}}, 4},
    {kResistance, Formula::PrimaryResistance, {{X, 2, 1}, {1, 0, 0}}},
    {kResistance, Formula::SecondaryResistance, {{2, 6, 1}, {X, 5, 0}}},
    {kVoltageControlledVoltage, Formula::Gain, {{X, 4, 1}, {X, 6, 0}}, 1},
    {kInductance, Formula::SecondaryLessMutualTimesRatio, {{X, 5, 1}, {3, 4, 0}}},
};

// Sheet order of kinds 3 and 4: L1, L2, K, R1, R2; of kinds 5 and 6: L1, L2,
// n, K, R1, R2.
constexpr Circuit kCoupled{{0, 1, 2, 3, 4, false, 0}, kCoupledElements};
constexpr Circuit kIronCore{{0, 1, 3, 4, 5, true, 2}, kIronCoreElements};

// The reversing kinds keep the sign; the others turn the mutual inductance
// (kind 4) or the ideal transformer's gain (kind 6) round.
struct KindCircuit {
    const Circuit* circuit;
    bool mutual_negated;
    bool gain_negated;
};

constexpr KindCircuit kKindCircuits[] = {
    {&kCoupled, false, false},   // 3, reversing transformer
    {&kCoupled, true, false},    // 4, transformer
    {&kIronCore, false, false},  // 5, reversing transformer with iron core
    {&kIronCore, false, true},   // 6, transformer with iron core
};

struct Quantities {
    double l1, l2, n, r1, r2, m, s;
};

Quantities quantities(const KindCircuit& chosen, const ParameterValues& p) {
    const SheetPositions& at = chosen.circuit->inputs;
    auto parameter = [&](std::size_t i) { return p[1 + i]; };
    Quantities q{};
    q.l1 = parameter(at.l1);
    q.l2 = parameter(at.l2);
    q.r1 = parameter(at.r1);
    q.r2 = parameter(at.r2);
    const double m = mutual_inductance(q.l1, q.l2, parameter(at.coupling));
    q.m = chosen.mutual_negated ? -m : m;
    q.n = at.has_ratio ? parameter(at.ratio) : 0.0;
    q.s = chosen.gain_negated ? -q.n : q.n;
    return q;
}

double value_of(Formula formula, const Quantities& q) {
    switch (formula) {
        case Formula::PrimaryLessMutual:
            return q.l1 - q.m;
        case Formula::SecondaryLessMutual:
            return q.l2 - q.m;
        case Formula::Mutual:
            return q.m;
        case Formula::PrimaryLessMutualPerRatio:
            return q.l1 - q.m / q.n;
        case Formula::MutualPerRatio:
            return q.m / q.n;
        case Formula::SecondaryLessMutualTimesRatio:
            return q.l2 - q.m * q.n;
        case Formula::PrimaryResistance:
            return q.r1;
        case Formula::SecondaryResistance:
            return q.r2;
        case Formula::Gain:
            return q.s;
    }
    return 0.0;
}

}  // namespace

void write_transformer_circuit(int kind, const ParameterValues& p, ElementWriter& writer) {
    const KindCircuit& chosen = kKindCircuits[kind - 3];
    const Quantities q = quantities(chosen, p);
    // An element value that overflows from finite windings (L1 + M of
    // windings near 1e308 H) does not fit its element: the failure, before
    // any element of the circuit is written. Values the host gives as
    // infinities are carried through as they are.
    const bool finite_inputs = std::isfinite(q.l1) && std::isfinite(q.l2) && std::isfinite(q.m) &&
                               std::isfinite(q.n) && std::isfinite(q.r1) && std::isfinite(q.r2);
    for (const CircuitElement& element : chosen.circuit->elements)
        require(!finite_inputs || !std::isinf(value_of(element.value, q)));
    for (const CircuitElement& element : chosen.circuit->elements) {
        ElementPlan plan{WX_PRIMITIVE_TAG,
                         element.type,
                         {element.terminals[0], element.terminals[1]},
                         element.control,
                         {value_of(element.value, q)}};
        writer.write(plan);
    }
}

}  // namespace wx::model
