// Expansion from the value texts through the project's value library, as the
// host runs it: engineering notation in the records, every kind.
#include <windows.h>

#include "expansion_host.h"

namespace expansion {
namespace {

// Checks that expanding from a record's texts gives the same elements as expanding from numbers.
// The value library's own reader is called directly to turn the texts into numbers, and the same
// component is expanded once with values_given 0 and once with 1. A second test compares the
// results with literals, which would also show an error that both paths share.
double read_with_value_library(const std::u16string& text) {
    using Reader = double (*)(const WxChar*);
    const auto reader = reinterpret_cast<Reader>(reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(kit::value_library()), "StrVakToFloat")));
    return reader(text.c_str());
}

// Text i of a case becomes P[i + 1]; P[0] is the kind. Six texts for kind 5 therefore make seven
// given values, just the minimum that kind needs.
struct TextCase {
    std::uint16_t kind;
    std::vector<std::u16string> texts;
};

class ValueLibrary : public Host {
protected:
    void SetUp() override { connect(kit::value_library()); }
};

// The record's texts give the same elements as the numbers that the value
// library reads from them, handed in as given values.
TEST_F(ValueLibrary, EveryKindFromItsValueTextsAsFromTheNumbersTheyRead) {
    const std::vector<TextCase> cases = {
        {0, {u"10m", u"2", u"150"}},
        {1, {u"22m", u"500m", u"100", u"40"}},
        {2, {u"230", u"12", u"25", u"50"}},
        {3, {u"1m", u"3m", u"0.98", u"10", u"20"}},
        {4, {u"1m", u"1m", u"0.98", u"60", u"60"}},
        {5, {u"1m", u"4m", u"2", u"0.98", u"10", u"20"}},
        {6, {u"470u", u"4.7m", u"3.3", u"0.9", u"1.5k", u"2k"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto parts = components(1, c.kind);
        std::vector<double> numbers = {static_cast<double>(c.kind)};
        for (std::size_t i = 0; i < 20; ++i) {
            // All twenty areas are set, the unused ones to an empty text, so nothing that the
            // record held before reaches the reader.
            const std::u16string text = i < c.texts.size() ? c.texts[i] : u"";
            kit::set_area_text((*parts)[0].ValueText[i], text);
            if (i < c.texts.size()) numbers.push_back(read_with_value_library(text));
        }
        // Seven slots hold the largest circuit, and both calls start at slot 0 and counter 0 so
        // that numbers and links can be compared directly.
        kit::CountedArray<ElementRecord> from_texts(7), from_numbers(7);
        Call read{0, 0, 0, parts->ref(), from_texts.ref(), nullptr, 0, 9};
        ASSERT_EQ(expand(read), 1);
        auto given = given_values(numbers);
        Call taken{0, 0, 0, parts->ref(), from_numbers.ref(), given->data(), 1, 9};
        ASSERT_EQ(expand(taken), 1);

        EXPECT_EQ(read.slot, taken.slot);
        EXPECT_EQ(read.counter, taken.counter);
        // The returned slot is the last one written, so the bound is inclusive: kind 3 returns 4
        // and elements 0 to 4 are compared.
        for (std::size_t i = 0; i <= read.slot; ++i)
            EXPECT_EQ(fields_of(from_texts[i]), fields_of(from_numbers[i])) << "element " << i;
    }
}

TEST_F(ValueLibrary, EngineeringNotationReachesTheElement) {
    auto parts = components(1, 0);
    kit::set_area_text((*parts)[0].ValueText[0], u"1m");
    kit::set_area_text((*parts)[0].ValueText[1], u"2k");
    kit::set_area_text((*parts)[0].ValueText[2], u"1 m");  // not a value: 0
    kit::CountedArray<ElementRecord> elements(1);
    Call call{0, 0, 0, parts->ref(), elements.ref(), nullptr, 0, 9};
    ASSERT_EQ(expand(call), 1);
    // The comparison is exact: "1m" has to give the very double that the literal 0.001 gives.
    EXPECT_EQ(elements[0].Values[0], 0.001);
    EXPECT_EQ(elements[0].Values[1], 2000.0);
    EXPECT_EQ(elements[0].Values[2], 0.0);
}

}  // namespace
}  // namespace expansion
