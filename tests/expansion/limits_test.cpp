// The limits of an expansion: the component index, the element slots, the
// length of the given values, the element numbers and the slot numbers. A
// breach raises the library's failure (never a fault: every array ends at a
// guard page), keeps the elements written before it whole, leaves the lock
// free and the given values' reference count as it was.
#include <algorithm>
#include <cmath>
#include <optional>

#include "expansion_host.h"

namespace expansion {
namespace {

// The circuits' sizes and the values each kind needs from GivenValues.
constexpr std::size_t kElementsOf[7] = {1, 1, 1, 5, 5, 7, 7};
constexpr std::size_t kGivenMinimum[7] = {4, 5, 5, 6, 6, 7, 7};

std::vector<double> values_for(double kind, std::size_t count) {
    std::vector<double> values(count, 0.5);
    if (count > 0) values[0] = kind;
    return values;
}

struct LimitCase {
    std::string what;
    std::vector<double> given;  // with values_given 0 the record's kind 0 expands
    std::uint8_t values_given;
    std::optional<std::size_t> components;  // none: no component array
    std::uint16_t component;
    std::size_t elements;
    std::uint16_t slot;
    std::uint16_t counter;
    std::optional<std::size_t> written;  // elements written before the breach; none: no breach
};

std::vector<LimitCase> limit_cases() {
    std::vector<LimitCase> cases = {
        {"component index at the count, values from texts", {9}, 0, 2, 2, 4, 0, 0, 0},
        {"no component array, values from texts", {9}, 0, std::nullopt, 0, 4, 0, 0, 0},
        {"last component, values from texts", {9}, 0, 2, 1, 4, 0, 0, std::nullopt},
        {"component index at the count, given inductor", values_for(0, 4), 1, 2, 2, 4, 0, 0, 0},
        {"no component array, given mains transformer", values_for(2, 5), 1, std::nullopt, 0, 4, 0,
         0, 0},
        {"no component array is never read for a circuit", values_for(5, 7), 1, std::nullopt, 0, 7,
         0, 0, std::nullopt},
        {"empty element array", values_for(0, 4), 1, 1, 0, 0, 0, 0, 0},
        {"slot at the end of the array", values_for(1, 5), 1, 1, 0, 4, 4, 0, 0},
        {"last slot of the array", values_for(1, 5), 1, 1, 0, 4, 3, 0, std::nullopt},
        {"coupled circuit one slot short", values_for(3, 6), 1, 1, 0, 4, 0, 0, 4},
        {"coupled circuit filling the array", values_for(4, 6), 1, 1, 0, 5, 0, 0, std::nullopt},
        {"iron core three slots short", values_for(5, 7), 1, 1, 0, 6, 2, 0, 4},
        {"iron core filling the array", values_for(6, 7), 1, 1, 0, 9, 2, 0, std::nullopt},
        {"counter already at 65535", values_for(0, 4), 1, 1, 0, 1, 0, 65535, 0},
        {"a kind outside the seven at 65535", {2.5}, 1, 1, 0, 1, 0, 65535, 0},
        {"last number 65535", values_for(0, 4), 1, 1, 0, 1, 0, 65534, std::nullopt},
        // The first element of the coupled circuit links to N0 + 3, the second
        // to N0 + 4; the iron core's fifth element links to N0 + 6.
        {"coupled circuit numbered past 65535", values_for(3, 6), 1, 1, 0, 5, 0, 65531, 1},
        {"coupled circuit numbered up to 65535", values_for(3, 6), 1, 1, 0, 5, 0, 65530,
         std::nullopt},
        {"iron core numbered past 65535", values_for(6, 7), 1, 1, 0, 7, 0, 65529, 4},
        {"iron core numbered up to 65535", values_for(6, 7), 1, 1, 0, 7, 0, 65528, std::nullopt},
        // Arrays longer than 65536 slots: only the slot's 16 bits stop it.
        {"coupled circuit past slot 65535", values_for(4, 6), 1, 1, 0, 65540, 65533, 0, 3},
        {"coupled circuit up to slot 65535", values_for(4, 6), 1, 1, 0, 65540, 65531, 0,
         std::nullopt},
        {"iron core from slot 65535", values_for(5, 7), 1, 1, 0, 65540, 65535, 0, 1},
        {"inductor in slot 65535", values_for(0, 4), 1, 1, 0, 65540, 65535, 0, std::nullopt},
        // L1 + M of windings near 1e308 H holds in no double: nothing of the
        // circuit is written. Infinities the host gives pass as they are.
        {"coupled circuit whose L1 + M overflows",
         {4, 1e308, 1e308, 0.98, 60, 60},
         1,
         1,
         0,
         5,
         0,
         0,
         0},
        {"reversing circuit of the same windings",
         {3, 1e308, 1e308, 0.98, 60, 60},
         1,
         1,
         0,
         5,
         0,
         0,
         std::nullopt},
        {"iron core whose L2 - M n overflows",
         {5, 1, 1e300, 1e308, 0.5, 60, 60},
         1,
         1,
         0,
         7,
         0,
         0,
         0},
        {"coupled circuit of infinite windings",
         {4, HUGE_VAL, 1, 0.98, 60, 60},
         1,
         1,
         0,
         5,
         0,
         0,
         std::nullopt},
    };
    for (int kind = 0; kind <= 6; ++kind) {
        const std::size_t minimum = kGivenMinimum[kind];
        cases.push_back({"given values one short for kind " + std::to_string(kind),
                         values_for(kind, minimum - 1), 1, 1, 0, 7, 0, 0, 0});
        cases.push_back({"given values just long enough for kind " + std::to_string(kind),
                         values_for(kind, minimum), 1, 1, 0, 7, 0, 0, std::nullopt});
    }
    return cases;
}

std::size_t elements_of(const LimitCase& c) {
    if (c.given.empty() || c.given[0] != static_cast<int>(c.given[0]) || c.given[0] > 6 ||
        c.values_given == 0)
        return 1;
    return kElementsOf[static_cast<int>(c.given[0])];
}

class Limits : public Host {
protected:
    void SetUp() override { connect(kit::value_library()); }
};

TEST_F(Limits, EachLimitRaisesTheFailureAndKeepsWhatWasWritten) {
    for (const auto& c : limit_cases()) {
        SCOPED_TRACE(c.what);
        auto given = given_values(c.given, 4);
        std::unique_ptr<kit::CountedArray<ComponentRecord>> parts;
        kit::NullArray<ComponentRecord> none;
        if (c.components) parts = components(*c.components, 0);
        kit::CountedArray<ElementRecord> elements(c.elements);
        const std::size_t end = std::min(c.elements, std::size_t{c.slot} + elements_of(c));
        const std::vector<ElementRecord> before(
            elements.data() + std::min<std::size_t>(c.slot, c.elements), elements.data() + end);

        Call call{c.component,    c.slot,        c.counter,      parts ? parts->ref() : none.ref(),
                  elements.ref(), given->data(), c.values_given, 9};
        std::uint8_t result = 0xEE;
        const kit::Caught caught = kit::call_guarded([&] { result = expand(call); });
        EXPECT_EQ(given->header()->RefCount, 4);

        if (!c.written) {
            EXPECT_EQ(caught.outcome, kit::Outcome::Returned) << kit::outcome_name(caught.outcome);
            EXPECT_EQ(result, 1);
            EXPECT_EQ(call.slot, c.slot + elements_of(c) - 1);
            EXPECT_EQ(call.counter, c.counter + elements_of(c));
            continue;
        }
        EXPECT_EQ(caught.outcome, kit::Outcome::Raised) << kit::outcome_name(caught.outcome);
        EXPECT_EQ(call.slot, c.slot);
        EXPECT_EQ(call.counter, c.counter + *c.written);
        for (std::size_t i = 0; i < before.size(); ++i) {
            SCOPED_TRACE(i);
            const ElementRecord& after = elements[c.slot + i];
            if (i < *c.written) {
                EXPECT_EQ(after.ElementNumber, c.counter + 1 + i);
                EXPECT_EQ(after.TerminalCount, 2);
                EXPECT_TRUE(kit::changed_outside(before[i], after, element_fields()).empty());
            } else {
                EXPECT_TRUE(kit::changed_bytes(before[i], after).empty());
            }
        }
        // The lock was left: another thread expands a component at once.
        EXPECT_TRUE(kit::finishes_on_other_thread([&] {
            auto inductor = given_values(values_for(0, 4));
            auto one = components(1, 0);
            kit::CountedArray<ElementRecord> slot(1);
            Call next{0, 0, 0, one->ref(), slot.ref(), inductor->data(), 1, 9};
            expand(next);
        }));
    }
}

}  // namespace
}  // namespace expansion
