// The simple inductor, the variable inductor and the mains transformer
// expand into one element of the component's own model; a kind that is none
// of the seven only starts its slot.
#include <cmath>
#include <limits>

#include "expansion_host.h"

namespace expansion {
namespace {

// Expands one component from given values and compares the written slot, the slots around it and
// the host's variables with what they were before the call. Each test fills a Call with a start
// slot and counter, passes it to expand, and then reads both back from the same Call. For one
// element the slot stays where it was and the counter goes up by one. Copies of the elements are
// taken before the call, because the comparisons are made against them afterwards.
struct SingleCase {
    const char* what;
    // P[0], the kind, comes first, so parameter i lies at index i + 1 and is expected in
    // Values[i].
    std::vector<double> given;
    std::array<double, 4> values;  // Values[0] to [3]
};

class SingleElement : public Host {
protected:
    void SetUp() override { connect(kit::value_library()); }
};

TEST_F(SingleElement, EveryFieldOfTheOneElementFromGivenValues) {
    const std::vector<SingleCase> cases = {
        // A fifth value given to the simple inductor is no parameter of it.
        {"simple inductor", {0, 0.01, 2, 150, 77}, {0.01, 2, 150, 0}},
        {"variable inductor", {1, 0.02, 3, 120, 40}, {0.02, 3, 120, 40}},
        {"mains transformer", {2, 230, 9, 25, 60}, {230, 9, 25, 60}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The record's Kind says iron-core transformer: P[0] decides.
        auto parts = components(3, 6);
        const auto parts_before = *parts->data();
        // Eight slots with the element going to slot 5 leave untouched neighbours on both sides.
        kit::CountedArray<ElementRecord> elements(8);
        std::vector<ElementRecord> before(elements.data(), elements.data() + 8);
        auto given = given_values(c.given, 3);

        Call call{2, 5, 9, parts->ref(), elements.ref(), given->data(), 1, 9};
        EXPECT_EQ(expand(call), 1);
        EXPECT_EQ(call.slot, 5);
        EXPECT_EQ(call.counter, 10);

        // The counter goes in as 9, so the element is number 10, and both of its links carry that
        // same number. The simple inductor's fourth value must be 0 although 77 was given.
        Fields expected{kOwnTag,
                        static_cast<std::uint16_t>(c.given[0]),
                        2,
                        0,
                        10,
                        2,
                        {kOwnTag, kOwnTag},
                        {10, 10},
                        {1, 0},
                        {0, 1},
                        {c.values[0], c.values[1], c.values[2], c.values[3]}};
        EXPECT_EQ(fields_of(elements[5]), expected);
        EXPECT_TRUE(kit::changed_outside(before[5], elements[5], element_fields()).empty());
        for (std::size_t slot = 0; slot < 8; ++slot)
            if (slot != 5) {
                EXPECT_TRUE(kit::changed_bytes(before[slot], elements[slot]).empty());
            }
        EXPECT_TRUE(kit::changed_bytes(parts_before, (*parts)[0]).empty());
        EXPECT_EQ(given->header()->RefCount, 3);
        for (std::size_t i = 0; i < c.given.size(); ++i) EXPECT_EQ((*given)[i], c.given[i]);
    }
}

TEST_F(SingleElement, AKindOutsideTheSevenClearsTheStartedSlotAndTakesANumber) {
    // The kind must match a whole number exactly: 2.5 is not cut to 2, the double just above 3 is
    // not 3, and 65536 does not wrap to 0 in 16 bits. NaN equals no kind.
    for (const double p0 :
         {2.5, 7.0, -1.0, 3.0000000000000004, 65536.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(p0);
        kit::CountedArray<ElementRecord> elements(4);
        std::vector<ElementRecord> before(elements.data(), elements.data() + 4);
        auto given = given_values({p0});
        // Nothing but P[0] is read: no component array, one value.
        kit::NullArray<ComponentRecord> none;
        Call call{0, 1, 41, none.ref(), elements.ref(), given->data(), 1, 9};
        EXPECT_EQ(expand(call), 1);
        EXPECT_EQ(call.slot, 1);
        EXPECT_EQ(call.counter, 42);
        for (double v : elements[1].Values) EXPECT_EQ(v, 0.0);
        // The values are zeroed, but outside the listed bytes the slot keeps what it held, even
        // though the counter moved from 41 to 42.
        EXPECT_TRUE(kit::changed_outside(before[1], elements[1], {{72, 152}}).empty());
        for (std::size_t slot : {0u, 2u, 3u})
            EXPECT_TRUE(kit::changed_bytes(before[slot], elements[slot]).empty());
    }
}

TEST_F(SingleElement, ConsecutiveComponentsContinueTheHostsSlotAndCounter) {
    auto parts = components(2, 0);
    kit::CountedArray<ElementRecord> elements(3);
    auto inductor = given_values({0, 0.001, 0, 0});
    auto transformer = given_values({2, 220, 12, 12, 50});
    Call call{0, 0, 0, parts->ref(), elements.ref(), inductor->data(), 1, 9};
    ASSERT_EQ(expand(call), 1);
    // The host moves to the slot after the returned one.
    call.slot = static_cast<std::uint16_t>(call.slot + 1);
    // Only the component and its values change. The counter stays at 1, the last number used, so
    // the transformer becomes number 2.
    call.component = 1;
    call.given = transformer->data();
    ASSERT_EQ(expand(call), 1);
    EXPECT_EQ(call.slot, 1);
    EXPECT_EQ(call.counter, 2);
    EXPECT_EQ(elements[0].ElementNumber, 1);
    EXPECT_EQ(elements[1].ElementNumber, 2);
    EXPECT_EQ(elements[1].ComponentIndex, 1u);
    EXPECT_EQ(elements[1].Term0LinkNumber, 2);
    EXPECT_EQ(elements[1].ElementType, 2);
}

}  // namespace
}  // namespace expansion
