// The texts of the thirteen languages: the string table built into the DLL
// holds exactly what resources/texts.txt says, unit by unit, and nothing
// else.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "kit.h"
#include "texts/texts_source.h"

namespace {

using texts_source::kLanguages;

const std::vector<std::uint16_t> kNumbers = {0,  1,  2,  3,  4,  5,  6,   7,   10,  11,  12, 13,
                                             14, 15, 16, 17, 18, 19, 20,  21,  22,  23,  24, 25,
                                             26, 27, 28, 29, 30, 31, 100, 102, 106, 107, 108};

// The string-table entry as LoadStringW reads it from the module, without a
// copy; empty when there is none.
std::u16string load_string(WxHandle module, unsigned id) {
    const wchar_t* text = nullptr;
    const int length =
        LoadStringW(static_cast<HMODULE>(module), id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) return {};
    return {reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length)};
}

TEST(TextSource, EveryLanguageHasTheSameThirtyFiveNumbers) {
    std::set<std::pair<std::uint16_t, std::uint16_t>> expected;
    for (auto language : kLanguages)
        for (auto n : kNumbers) expected.insert({language, n});
    std::set<std::pair<std::uint16_t, std::uint16_t>> found;
    for (const auto& [key, text] : texts_source::all()) found.insert(key);
    EXPECT_EQ(found, expected);
}

// A few texts as the translators gave them, to catch a slip in the source
// itself: blanks at either end, the empty English unit, right-to-left and
// CJK scripts, Devanagari with its combining signs.
TEST(TextSource, HoldsTheTextsAsGiven) {
    struct Case {
        std::uint16_t language, n;
        std::u16string text;
    };
    const std::vector<Case> cases = {
        {9, 0, u"PSelfs;"},
        {9, 27, u";"},
        {9, 102, u"Self "},
        {9, 106, u" was destroyed (P) "},
        {9, 108, u" was destroyed (VA) "},
        {12, 102, u"L'inductance "},
        {12, 106, u" a \u00e9t\u00e9 d\u00e9truite (P) "},
        {12, 107, u"Le transformateur "},
        {12, 28, u"R\u00e9s. Primaire;"},
        {22, 102, u"Indut\u00e2ncia "},
        {22, 108, u" foi destru\u00eddo (VA)"},
        {1, 0, u"P\u0623\u062f\u0648\u0627\u0629 \u0627\u0644\u062d\u062b;"},
        {4, 106, u"\u5df2\u88ab\u6467\u6bc0\uff08\u898f\u5283\uff09"},
        {13, 3, u"ITransformer \u05d4\u05ea\u05e2\u05e9\u05d9\u05d9\u05d4;"},
        {17, 17, u"\uff05;"},
        {25, 11, u"\u041d;"},
        {57, 100, u"\u090f\u091a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "language " << c.language << ", text " << c.n);
        EXPECT_EQ(texts_source::text(c.language, c.n), c.text);
    }
}

// Every identifier of the string table, 0 to 65535: the 455 texts at
// language * 1000 + n, "0%s98" at 65199, and nothing anywhere else, so the
// numbers without a text (8, 9, 32-99, 101, 103-105, 109 and above) are empty
// in every language.
TEST(StringTable, RoundTripsEveryTextAndHoldsNothingElse) {
    kit::Library library;
    std::map<unsigned, std::u16string> expected;
    for (const auto& [key, text] : texts_source::all())
        expected[key.first * 1000u + key.second] = text;
    expected[65199] = u"0%s98";

    std::size_t found = 0;
    for (unsigned id = 0; id <= 0xFFFF; ++id) {
        const std::u16string text = load_string(library.module(), id);
        const auto want = expected.find(id);
        if (want == expected.end()) {
            EXPECT_TRUE(text.empty()) << "stray text at " << id << ": " << kit::utf8(text);
            continue;
        }
        ++found;
        EXPECT_EQ(text, want->second)
            << "at " << id << ": " << kit::utf8(text) << " instead of " << kit::utf8(want->second);
    }
    EXPECT_EQ(found, expected.size());
}

}  // namespace
