// Without given values the expansion reads the component record: its Kind
// as P[0] and the twenty value texts through the value library, each handed
// over NUL-terminated and never longer than its 16 units.
#include <cmath>

#include "expansion_host.h"

namespace expansion {
namespace {

class ValueTexts : public Host {
protected:
    void SetUp() override {
        connect_stand_in();
        forget_texts_read();
    }
};

TEST_F(ValueTexts, EveryTextGoesToTheReaderInOrderAndCutAtItsArea) {
    auto parts = components(1, 3);
    ComponentRecord& part = (*parts)[0];
    const std::u16string texts[5] = {u"0.001", u"0.003", u"0.98", u"10", u"20"};
    for (int i = 0; i < 5; ++i) kit::set_area_text(part.ValueText[i], texts[i]);
    for (int i = 5; i < 19; ++i) kit::set_area_text(part.ValueText[i], u"");
    // The last text fills its area: its reading ends at the area, not at
    // whatever follows the record's texts.
    kit::set_area_text(part.ValueText[19], u"1234567890123456");
    kit::CountedArray<ElementRecord> elements(5);
    Call call{0, 0, 0, parts->ref(), elements.ref(), nullptr, 0, 9};
    ASSERT_EQ(expand(call), 1);

    const auto read = texts_read();
    // All twenty texts are read although kind 3 uses only the first five.
    ASSERT_EQ(read.size(), 20u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(read[i], texts[i]);
    for (int i = 5; i < 19; ++i) EXPECT_EQ(read[i], u"");
    EXPECT_EQ(read[19], u"1234567890123456");

    // M is about 0.001697, so the first element gets a negative value, about -0.000697, and the
    // second about 0.001303. The comparisons are exact, so M has to be computed here with the same
    // rounding as in the expansion.
    const double m = 0.98 * std::sqrt(0.001 * 0.003);
    EXPECT_EQ(elements[0].Values[0], 0.001 - m);
    EXPECT_EQ(elements[1].Values[0], 0.003 - m);
    EXPECT_EQ(elements[2].Values[0], m);
    EXPECT_EQ(elements[3].Values[0], 10.0);
    EXPECT_EQ(elements[4].Values[0], 20.0);
}

TEST_F(ValueTexts, AFullAreaIsNotReadIntoTheNextText) {
    auto parts = components(1, 0);
    kit::set_area_text((*parts)[0].ValueText[0], u"1234567890123456");
    kit::set_area_text((*parts)[0].ValueText[1], u"7");
    kit::set_area_text((*parts)[0].ValueText[2], u"8");
    kit::CountedArray<ElementRecord> elements(1);
    Call call{0, 0, 0, parts->ref(), elements.ref(), nullptr, 0, 9};
    ASSERT_EQ(expand(call), 1);
    EXPECT_EQ(texts_read().at(0), u"1234567890123456");
    // Reading on into the next area would give 12345678901234567. The sixteen digits are below
    // 2^53, so the double holds them exactly and the comparison can tell the two apart.
    EXPECT_EQ(elements[0].Values[0], 1234567890123456.0);
    EXPECT_EQ(elements[0].Values[1], 7.0);
}

TEST_F(ValueTexts, ATextThatIsNoValueCountsAsZero) {
    auto parts = components(1, 1);
    // "12x" must count as 0, not as its leading 12, and a text that is no value does not make the
    // expansion fail.
    const char16_t* texts[4] = {u"0.5", u"abc", u"", u"12x"};
    for (int i = 0; i < 4; ++i) kit::set_area_text((*parts)[0].ValueText[i], texts[i]);
    kit::CountedArray<ElementRecord> elements(1);
    Call call{0, 0, 0, parts->ref(), elements.ref(), nullptr, 0, 9};
    ASSERT_EQ(expand(call), 1);
    EXPECT_EQ(elements[0].ElementType, 1);
    EXPECT_EQ(elements[0].Values[0], 0.5);
    EXPECT_EQ(elements[0].Values[1], 0.0);
    EXPECT_EQ(elements[0].Values[2], 0.0);
    EXPECT_EQ(elements[0].Values[3], 0.0);
}

TEST_F(ValueTexts, TheRecordsKindDecidesAndGivenValuesPlayNoPart) {
    struct KindCase {
        std::uint16_t kind;
        std::size_t elements;
    };
    for (const KindCase c : {KindCase{0, 1}, KindCase{2, 1}, KindCase{4, 5}, KindCase{6, 7},
                             KindCase{7, 1}, KindCase{65535, 1}}) {
        SCOPED_TRACE(c.kind);
        auto parts = components(1, c.kind);
        const std::u16string one = u"1";
        for (auto& text : (*parts)[0].ValueText) kit::set_area_text(text, one);
        // Given values of kind 5 would make seven elements, so a wrong source shows in the counter
        // for kinds 0, 2, 4, 7 and 65535.
        auto given = given_values({5, 9, 9, 9, 9, 9, 9}, 3);
        kit::CountedArray<ElementRecord> elements(7);
        // The pointer is valid but values_given is 0: the flag chooses the source, not the
        // pointer.
        Call call{0, 0, 0, parts->ref(), elements.ref(), given->data(), 0, 9};
        ASSERT_EQ(expand(call), 1);
        // The counter started at 0, so it equals the count of numbers taken; kinds 7 and 65535
        // still take one.
        EXPECT_EQ(call.counter, c.elements);
        if (c.kind <= 2) {
            EXPECT_EQ(elements[0].ModelTag, kOwnTag);
            EXPECT_EQ(elements[0].ElementType, c.kind);
            // The texts all say 1 and the given parameters 9, so this value tells which source was
            // read.
            EXPECT_EQ(elements[0].Values[0], 1.0);
        }
        EXPECT_EQ((*given)[1], 9.0);
        EXPECT_EQ(given->header()->RefCount, 3);
    }
}

}  // namespace
}  // namespace expansion
