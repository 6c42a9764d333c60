// The four transformer kinds expand into their equivalent circuits of
// primitive elements: every field of every element, the values as double
// arithmetic gives them, and the way the links join the terminals.
#include <cmath>
#include <map>
#include <numeric>

#include "expansion_host.h"

namespace expansion {
namespace {

// Position 0 is a valid element, so absence needs a negative value. In the pin columns a plain -1
// likewise marks a terminal on an inner node.
constexpr int None = -1;

// One element as the circuit's table gives it, links and control relative
// to the first element's position.
struct Row {
    // Each terminal has its pin, then the linked element and which of that element's terminals is
    // meant. The links become element numbers only in the test, by adding the first number.
    std::uint16_t type;
    double value;
    std::int16_t pin0;
    int link0, term0;
    std::int16_t pin1;
    int link1, term1;
    int control;
};

// The windings: L1 = 1 mH, L2 = 3 mH, K = 0.98; for the iron core n = 2 and
// L2 = 4 mH; R1 = 10 ohm, R2 = 20 ohm.
const double kM3 = 0.98 * std::sqrt(0.001 * 0.003);
// The product is taken first, then the root, then the coupling. The results are compared bit for
// bit, so the order of these operations matters.
const double kM5 = 0.98 * std::sqrt(0.001 * 0.004);

// Two leakage branches, the shared branch, then the two resistances. The sign of m selects the
// kind: with -M the leakage branches grow to L + M and the shared branch turns negative.
std::vector<Row> coupled_rows(double m) {
    return {
        {3, 0.001 - m, 0, 3, 1, -1, 1, 1, None}, {3, 0.003 - m, 2, 4, 1, -1, 0, 1, None},
        {3, m, -1, 1, 1, -1, 3, 0, None},        {2, 10, -1, 2, 1, 1, 0, 0, None},
        {2, 20, -1, 2, 1, 3, 1, 0, None},
    };
}

// The sign of s reaches only the two controlled elements, 2 and 5; the inductances use the plain
// ratio 2. Element 2 is controlled by element 4, the secondary resistance, and element 5 by
// element 1, the M / n branch.
std::vector<Row> iron_rows(double s) {
    const double m = kM5;
    return {
        {3, 0.001 - m / 2, 0, 3, 1, -1, 1, 0, None},
        {3, m / 2, -1, 0, 1, -1, 3, 0, None},
        {1, s, -1, 1, 0, -1, 3, 0, 4},
        {2, 10, -1, 2, 1, 1, 0, 0, None},
        {2, 20, 2, 6, 1, -1, 5, 0, None},
        {6, s, -1, 4, 1, -1, 6, 0, 1},
        {3, 0.004 - m * 2, -1, 5, 1, 3, 4, 0, None},
    };
}

struct CircuitCase {
    const char* what;
    std::vector<double> given;
    std::vector<Row> rows;
};

class Circuits : public Host {
protected:
    void SetUp() override { connect(kit::value_library()); }
};

// Compares whole records and then the bytes around the fields, so both a wrong value and a stray
// write are caught.
TEST_F(Circuits, EveryFieldOfEveryElementOfTheFourKinds) {
    const std::vector<CircuitCase> cases = {
        {"reversing transformer", {3, 0.001, 0.003, 0.98, 10, 20}, coupled_rows(kM3)},
        {"transformer", {4, 0.001, 0.003, 0.98, 10, 20}, coupled_rows(-kM3)},
        {"reversing, iron core", {5, 0.001, 0.004, 2, 0.98, 10, 20}, iron_rows(2)},
        {"iron core", {6, 0.001, 0.004, 2, 0.98, 10, 20}, iron_rows(-2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Two spare slots lie before the circuit and two after it; they must come back unchanged.
        const std::size_t first = 2, count = c.rows.size(), total = first + count + 2;
        kit::CountedArray<ElementRecord> elements(total);
        // Copied before the call, as the reference for bytes that the expansion must leave alone.
        std::vector<ElementRecord> before(elements.data(), elements.data() + total);
        auto given = given_values(c.given, 1);
        // The component record is not read at all for these kinds.
        kit::NullArray<ComponentRecord> none;

        Call call{
            7, static_cast<std::uint16_t>(first), 10, none.ref(), elements.ref(), given->data(), 1,
            9};
        EXPECT_EQ(expand(call), 1);
        // The slot comes back on the last element written, not one past it: five elements from
        // slot 2 end at 6. The counter goes from 10 to 15, having been raised before each number
        // was given, so the numbers are 11 to 15.
        EXPECT_EQ(call.slot, first + count - 1);
        EXPECT_EQ(call.counter, 10 + count);

        const std::uint16_t n0 = 11;
        for (std::size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            const Row& r = c.rows[i];
            const auto number = static_cast<std::uint16_t>(n0 + i);
            // Control is expressed twice: as an offset from the element itself and as an absolute
            // number in the second value. In the iron circuit element 2 has 4 - 2 = 2 and 11 + 4 =
            // 15; element 5 has 1 - 5 = -4 and 12.
            const bool controlled = r.control != None;
            Fields expected{
                WX_PRIMITIVE_TAG,
                r.type,
                7,
                controlled ? r.control - static_cast<int>(i) : 0,
                number,
                2,
                {WX_PRIMITIVE_TAG, WX_PRIMITIVE_TAG},
                {static_cast<std::uint16_t>(n0 + r.link0),
                 static_cast<std::uint16_t>(n0 + r.link1)},
                {static_cast<std::uint8_t>(r.term0), static_cast<std::uint8_t>(r.term1)},
                {r.pin0, r.pin1},
                {r.value, controlled ? static_cast<double>(n0 + r.control) : 0.0}};
            const ElementRecord& written = elements[first + i];
            EXPECT_EQ(fields_of(written), expected);
            // Gaps between the written fields must keep the pattern they had before the call.
            EXPECT_TRUE(kit::changed_outside(before[first + i], written, element_fields()).empty());
        }
        for (std::size_t slot : {std::size_t{0}, std::size_t{1}, total - 2, total - 1})
            EXPECT_TRUE(kit::changed_bytes(before[slot], elements[slot]).empty());
        // The array was handed over with a count of 1, so any reference taken during the call has
        // been given back.
        EXPECT_EQ(given->header()->RefCount, 1);
    }
}

class WorkedNumbers : public Host {
protected:
    void SetUp() override { connect(kit::value_library()); }

    // Returns the first value of each element in circuit order. Seven slots hold the largest
    // circuit, the iron core one; the returned slot is the last index used, hence the inclusive
    // loop.
    std::vector<double> values_of(const std::vector<double>& given) {
        auto values = given_values(given);
        kit::CountedArray<ElementRecord> elements(7);
        kit::NullArray<ComponentRecord> none;
        Call call{0, 0, 0, none.ref(), elements.ref(), values->data(), 1, 9};
        EXPECT_EQ(expand(call), 1);
        std::vector<double> out;
        for (std::size_t i = 0; i <= call.slot; ++i) out.push_back(elements[i].Values[0]);
        return out;
    }
};

TEST_F(WorkedNumbers, DefaultsOfTheCoupledKinds) {
    // M = 0.98 x sqrt(1e-6) is the double 0.00098; the leakage branches are
    // the double difference 0.001 - 0.00098, close to but not 2e-05.
    const double leakage = 0.001 - 0.00098;
    EXPECT_NE(leakage, 2e-05);
    EXPECT_EQ(values_of({3, 0.001, 0.001, 0.98, 60, 60}),
              (std::vector<double>{leakage, leakage, 0.00098, 60, 60}));
    // With the opposite sign the leakage branches are 0.001 + 0.00098 = 0.00198.
    EXPECT_EQ(values_of({4, 0.001, 0.001, 0.98, 60, 60}),
              (std::vector<double>{0.00198, 0.00198, -0.00098, 60, 60}));
}

TEST_F(WorkedNumbers, IronCoreWithTwiceTheTurns) {
    // M = 0.98 x sqrt(0.001 x 0.004) = 0.00196. The primary leakage is L1 - M / 2 and the
    // secondary L2 - M x 2, which gives the 0.00098 and 0.00392 here.
    const double primary = 0.001 - 0.00098, secondary = 0.004 - 0.00392;
    EXPECT_EQ(values_of({5, 0.001, 0.004, 2, 0.98, 10, 20}),
              (std::vector<double>{primary, 0.00098, 2, 10, 20, 2, secondary}));
    EXPECT_EQ(values_of({6, 0.001, 0.004, 2, 0.98, 10, 20}),
              (std::vector<double>{primary, 0.00098, -2, 10, 20, -2, secondary}));
}

TEST_F(WorkedNumbers, MutualInductanceIsTheRootOfTheProductThenTheCoupling) {
    // Here the other orders of the same product round differently:
    // sqrt(L1) x sqrt(L2) x K and sqrt(K x K x L1 x L2) give 0x1.bcf73e2b0eb88p-10.
    const double m = 0x1.bcf73e2b0eb89p-10;
    // Index 2 is the shared branch of the coupled circuit, which holds M unaltered apart from its
    // sign.
    EXPECT_EQ(values_of({3, 0.001, 0.003, 0.98, 1, 1})[2], m);
    EXPECT_EQ(values_of({4, 0.001, 0.003, 0.98, 1, 1})[2], -m);
    // The iron core's magnetising branch is M / n.
    EXPECT_EQ(values_of({5, 0.001, 0.003, 1, 0.98, 1, 1})[1], m);
}

// The leakage and shared branches must add up to the winding again. For n = 2: L2 = 0.008 and M =
// 0.0036, so v[1] = 0.0018, v[0] = 0.0002 and v[6] = 0.0008. Then 0.0002 + 0.0018 = 0.002, and
// 0.0008 + 4 x 0.0018 = 0.008.
TEST_F(WorkedNumbers, SeenFromThePinsTheWindingsKeepTheirInductances) {
    for (const double n : {0.5, 2.0, 3.0}) {
        SCOPED_TRACE(n);
        const double l1 = 0.002, l2 = 0.002 * n * n;
        const auto v = values_of({5, l1, l2, n, 0.9, 1, 1});
        // A tolerance is needed here because subtracting a part and adding it back can round.
        EXPECT_NEAR(v[0] + v[1], l1, 1e-15);
        EXPECT_NEAR(v[6] + n * n * v[1], l2, 1e-15);
    }
    const auto v = values_of({3, 0.002, 0.005, 0.9, 1, 1});
    EXPECT_NEAR(v[0] + v[2], 0.002, 1e-15);
    EXPECT_NEAR(v[1] + v[2], 0.005, 1e-15);
}

// Where each terminal of each element lies, from the circuit drawings:
// '0' to '3' the component's pins, letters the nodes inside it.
struct Topology {
    const char* what;
    std::vector<double> given;
    // Indexed by element position, then terminal, in the order in which the expansion writes the
    // elements.
    std::vector<std::array<char, 2>> nodes;
};

// Gives -1 for a letter, the same value that the element's pin field holds on an inner node, so
// the two compare directly.
int pin_of(char node) { return node >= '0' && node <= '3' ? node - '0' : -1; }

// Pin 0 pairs with pin 1 (primary winding), pin 2 with pin 3 (secondary).
char other_end(char pin) { return static_cast<char>('0' + ((pin - '0') ^ 1)); }

TEST_F(Circuits, LinksJoinTheTerminalsOfEveryNodeAndPairTheEndsOfEachWinding) {
    const std::vector<Topology> cases = {
        {"simple inductor", {0, 1, 1, 1}, {{'0', '1'}}},
        {"variable inductor", {1, 1, 1, 1, 1}, {{'0', '1'}}},
        {"mains transformer", {2, 1, 1, 1, 1}, {{'0', '1'}}},
        {"reversing transformer",
         {3, 0.001, 0.001, 0.98, 60, 60},
         {{'0', 'X'}, {'2', 'X'}, {'X', 'Y'}, {'Y', '1'}, {'Y', '3'}}},
        {"transformer",
         {4, 0.001, 0.001, 0.98, 60, 60},
         {{'0', 'X'}, {'2', 'X'}, {'X', 'Y'}, {'Y', '1'}, {'Y', '3'}}},
        {"reversing, iron core",
         {5, 0.001, 0.001, 1, 0.98, 60, 60},
         {{'0', 'X'}, {'X', 'Y'}, {'X', 'Y'}, {'Y', '1'}, {'2', 'Z'}, {'Z', 'W'}, {'W', '3'}}},
        {"iron core",
         {6, 0.001, 0.001, 1, 0.98, 60, 60},
         {{'0', 'X'}, {'X', 'Y'}, {'X', 'Y'}, {'Y', '1'}, {'2', 'Z'}, {'Z', 'W'}, {'W', '3'}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t count = c.nodes.size();
        kit::CountedArray<ElementRecord> elements(count);
        auto given = given_values(c.given);
        // A real component record is supplied, as the cases also include kinds outside the four
        // transformers.
        auto parts = components(1, 0);
        Call call{0, 0, 100, parts->ref(), elements.ref(), given->data(), 1, 9};
        ASSERT_EQ(expand(call), 1);
        ASSERT_EQ(call.slot, count - 1);

        // Terminal (element position, terminal) as one index: 2 x position + terminal.
        std::map<std::uint16_t, std::size_t> position_of;
        for (std::size_t i = 0; i < count; ++i) position_of[elements[i].ElementNumber] = i;
        // A number used twice would collapse two entries, so equal sizes prove the numbers
        // distinct.
        ASSERT_EQ(position_of.size(), count);
        // Disjoint sets over the terminals: each starts as its own group, and a link merges two
        // groups.
        std::vector<std::size_t> group(2 * count);
        std::iota(group.begin(), group.end(), 0);
        // Follows the parents to the group's representative, the one entry that points to itself.
        auto root = [&](std::size_t t) {
            while (group[t] != t) t = group[t];
            return t;
        };

        for (std::size_t i = 0; i < count; ++i) {
            const ElementRecord& e = elements[i];
            const std::uint32_t tags[2] = {e.Term0LinkTag, e.Term1LinkTag};
            const std::uint16_t numbers[2] = {e.Term0LinkNumber, e.Term1LinkNumber};
            const std::uint8_t terminals[2] = {e.Term0LinkTerminal, e.Term1LinkTerminal};
            const std::int16_t pins[2] = {e.Term0Pin, e.Term1Pin};
            for (int t = 0; t < 2; ++t) {
                SCOPED_TRACE(testing::Message() << "element " << i << " terminal " << t);
                const char node = c.nodes[i][t];
                EXPECT_EQ(pins[t], pin_of(node));
                EXPECT_EQ(tags[t], e.ModelTag);
                // Both assertions protect the lookups below: an unknown number would be added to
                // the map as position 0, and a terminal above 1 would index outside the pair.
                ASSERT_TRUE(position_of.count(numbers[t]));
                ASSERT_LE(terminals[t], 1);
                const std::size_t to = position_of[numbers[t]];
                const char linked_node = c.nodes[to][terminals[t]];
                if (pin_of(node) >= 0) {
                    // A terminal on a pin links across the winding, not to its own node. A lone
                    // inductor therefore links to itself: terminal 0 on pin 0 names its own
                    // terminal 1.
                    EXPECT_EQ(linked_node, other_end(node));
                } else {
                    EXPECT_EQ(linked_node, node);
                    // Merging ignores the direction of the link, so a chain or a ring joins a node
                    // equally well.
                    group[root(2 * i + t)] = root(2 * to + terminals[t]);
                }
            }
        }
        // The links of an inner node's terminals, in both directions, reach
        // every terminal on it.
        std::map<char, std::size_t> node_group;
        for (std::size_t i = 0; i < count; ++i)
            for (int t = 0; t < 2; ++t) {
                const char node = c.nodes[i][t];
                if (pin_of(node) >= 0) continue;
                // The first terminal met on a node fixes the expected group, and later ones must
                // share it. In the coupled circuit node X has terminals 1, 3 and 4: 1 and 3 link
                // to each other and 4 links to 3, so all three end in one group.
                const auto [at, fresh] = node_group.emplace(node, root(2 * i + t));
                EXPECT_EQ(at->second, root(2 * i + t)) << "node " << node;
            }
    }
}

}  // namespace
}  // namespace expansion
