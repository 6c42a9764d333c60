// TypeCompoVisual through the real export, with the project's value library
// found by PElectro: the adjustment control of a variable inductor and of a
// mains transformer, the host's record left as it was, and the report when
// the value library cannot read values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit.h"

namespace {

// The bytes the library writes: up to FirstFlag, then UnitText and
// SecondFlag. Byte 35 and the tail are the host's.
const kit::ByteRanges kWritten = {{0, 35}, {36, 99}};
const std::u16string kReport2 = u"0101;Wexlon.dll; StrVakToFloat=nil, error = 2";

class AdjustmentControl : public ::testing::Test {
protected:
    kit::Library library;
    kit::HostWindow window;
    kit::GuardedBuffer<ComponentRecord> component{1};
    kit::GuardedBuffer<VisualRecord> visual{1};

    void connect(std::uint16_t language, bool with_value_library = true) {
        kit::CountedArray<HostModuleEntry> modules(1);
        modules[0] = with_value_library
                         ? kit::module_entry(u"valconv.dll",
                                             reinterpret_cast<std::uint64_t>(kit::value_library()))
                         : kit::module_entry(u"other.dll", 0x400000);
        library.PElectro(nullptr, window.handle(), language, modules.ref());
    }

    void place(std::uint16_t kind, std::vector<std::u16string> texts) {
        component[0] = kit::patterned<ComponentRecord>();
        component[0].Kind = kind;
        for (std::size_t i = 0; i < texts.size(); ++i)
            kit::set_area_text(component[0].ValueText[i], texts[i]);
    }

    // Calls the export and checks that the host's component record is the
    // same byte for byte.
    std::uint8_t show() {
        const ComponentRecord before = component[0];
        std::uint8_t result = 0xFF;
        EXPECT_TRUE(kit::returns_normally(
            [&] { result = library.TypeCompoVisual(component.data(), visual.data(), 0xDEAD); }));
        EXPECT_TRUE(kit::changed_bytes(before, component[0]).empty());
        return result;
    }

    std::u16string unit() const { return std::u16string(visual[0].UnitText); }
};

struct VisualCase {
    const char* what;
    std::uint16_t kind;
    std::vector<std::u16string> texts;
    double min, max;
    std::int32_t position;
    const char16_t* unit;
    std::uint8_t result;
};

TEST_F(AdjustmentControl, DescribesTheControlOfAVariableInductorAndAMainsTransformer) {
    const double nan = std::nan("");
    // clang-format off
    const std::vector<VisualCase> cases = {
        {"variable inductor", 1, {u"10m", u"1", u"0", u"50"}, 1e-12, 0.01, 50, u"H", 3},
        {"medium 62.5 rounds to the even 62", 1, {u"10m", u"", u"", u"62.5"}, 1e-12, 0.01, 62, u"H", 3},
        {"medium 63.5 rounds to the even 64", 1, {u"10m", u"", u"", u"63.5"}, 1e-12, 0.01, 64, u"H", 3},
        {"medium 0.5 rounds to 0", 1, {u"10m", u"", u"", u"0.5"}, 1e-12, 0.01, 0, u"H", 3},
        {"medium 49.51 rounds up", 1, {u"10m", u"", u"", u"49.51"}, 1e-12, 0.01, 50, u"H", 3},
        {"medium -2.5 rounds to -2", 1, {u"10m", u"", u"", u"-2.5"}, 1e-12, 0.01, -2, u"H", 0},
        {"medium 0: written, not shown", 1, {u"10m", u"", u"", u"0"}, 1e-12, 0.01, 0, u"H", 0},
        {"medium exactly 1e-12 is not above it", 1, {u"10m", u"", u"", u"1p"}, 1e-12, 0.01, 0, u"H", 0},
        {"medium just above 1e-12", 1, {u"10m", u"", u"", u"1.1p"}, 1e-12, 0.01, 0, u"H", 3},
        {"the result follows the medium, not the range", 1, {u"1f", u"", u"", u"50"}, 1e-12, 1e-15, 50, u"H", 3},
        {"an inductance that is no number", 1, {u"ten", u"", u"", u"50"}, 1e-12, nan, 50, u"H", 3},
        {"a medium of all 16 units", 1, {u"10m", u"", u"", u"0000000000000042"}, 1e-12, 0.01, 42, u"H", 3},
        {"the largest position", 1, {u"1", u"", u"", u"2147483647.4"}, 1e-12, 1, 2147483647, u"H", 3},
        {"the lowest position", 1, {u"1", u"", u"", u"-2147483648.5"}, 1e-12, 1, -2147483647 - 1, u"H", 0},
        {"mains transformer", 2, {u"230", u"12", u"20", u"50"}, 0, 12, 50, u"V", 3},
        {"secondary 0: written, not shown", 2, {u"230", u"0"}, 0, 0, 50, u"V", 0},
        {"negative secondary", 2, {u"230", u"-5"}, 0, -5, 50, u"V", 0},
        {"secondary that is no number", 2, {u"230", u"twelve"}, 0, nan, 50, u"V", 0},
        {"secondary in engineering notation", 2, {u"230", u"1.5k"}, 0, 1500, 50, u"V", 3},
    };
    // clang-format on
    connect(9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        place(c.kind, c.texts);
        const VisualRecord before = visual[0];
        EXPECT_EQ(show(), c.result);
        const VisualRecord& v = visual[0];
        EXPECT_EQ(v.MinValue, c.min);
        if (std::isnan(c.max))
            EXPECT_TRUE(std::isnan(v.MaxValue));
        else
            EXPECT_DOUBLE_EQ(v.MaxValue, c.max);
        EXPECT_EQ(v.Colour, 0xFFFFFF);
        EXPECT_EQ(v.Position, c.position);
        for (unsigned char b : v.ExtraValue) EXPECT_EQ(b, 0);
        EXPECT_EQ(v.DisplayCode, 3);
        EXPECT_EQ(v.FirstFlag, 1);
        EXPECT_EQ(v.SecondFlag, 0);
        EXPECT_EQ(kit::utf8(unit()), kit::utf8(c.unit));
        EXPECT_TRUE(kit::changed_outside(before, v, kWritten).empty());
        EXPECT_EQ(v.Reserved35[0], kit::kPattern) << "the byte after FirstFlag";
    }
    EXPECT_TRUE(window.texts().empty());
}

TEST_F(AdjustmentControl, OtherKindsGetNothing) {
    connect(9);
    for (std::uint16_t kind : {0, 3, 4, 5, 6, 7, 65535}) {
        SCOPED_TRACE(kind);
        place(kind, {u"10m", u"12", u"20", u"50"});
        const VisualRecord before = visual[0];
        EXPECT_EQ(show(), 0);
        EXPECT_TRUE(kit::changed_bytes(before, visual[0]).empty());
    }
}

TEST_F(AdjustmentControl, UnitIsTheLocalTextForTheInductorAndVForTheTransformer) {
    // clang-format off
    const std::vector<std::pair<std::uint16_t, std::u16string>> inductor_units = {
        {9, u"H"}, {12, u"H"}, {25, u"\u041D"}, {17, u"H\u306E"}, {4, u"\u70BAH"},
        {57, u"\u090F\u091A"}, {3, u"H"},
    };
    // clang-format on
    for (const auto& [language, text] : inductor_units) {
        SCOPED_TRACE(language);
        connect(language);
        place(1, {u"10m", u"", u"", u"50"});
        show();
        EXPECT_EQ(kit::utf8(unit()), kit::utf8(text));
        place(2, {u"230", u"12"});
        show();
        EXPECT_EQ(kit::utf8(unit()), "V");
    }
}

TEST_F(AdjustmentControl, MissingConversionIsReportedBeforeTheKindIsLookedAt) {
    connect(9, false);
    for (std::uint16_t kind : {0, 1, 2, 6}) {
        SCOPED_TRACE(kind);
        window.clear();
        place(kind, {u"10m", u"12", u"20", u"50"});
        const VisualRecord before = visual[0];
        EXPECT_EQ(show(), 0);
        EXPECT_TRUE(kit::changed_bytes(before, visual[0]).empty());
        const auto texts = window.texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(kit::utf8(texts[0]), kit::utf8(kReport2));
    }
}

TEST_F(AdjustmentControl, ReportIsLostWithoutAConnection) {
    place(1, {u"10m", u"", u"", u"50"});
    const VisualRecord before = visual[0];
    EXPECT_EQ(show(), 0);
    EXPECT_TRUE(kit::changed_bytes(before, visual[0]).empty());
}

TEST_F(AdjustmentControl, MediumWithoutAPositionRaisesAfterColourAndRange) {
    connect(9);
    for (const char16_t* medium :
         {u"fifty", u"", u"3e9", u"2147483647.5", u"-2147483649", u"1e400"}) {
        SCOPED_TRACE(kit::utf8(medium));
        place(1, {u"10m", u"", u"", medium});
        visual[0] = kit::patterned<VisualRecord>();
        const VisualRecord before = visual[0];
        EXPECT_TRUE(kit::raises_failure(
            [&] { library.TypeCompoVisual(component.data(), visual.data(), 0); }));
        const VisualRecord& v = visual[0];
        EXPECT_EQ(v.Colour, 0xFFFFFF);
        EXPECT_DOUBLE_EQ(v.MaxValue, 0.01);
        // Colour and MaxValue only.
        EXPECT_TRUE(kit::changed_outside(before, v, {{8, 20}}).empty());
        EXPECT_TRUE(kit::finishes_on_other_thread(
            [&] { library.PElectro(nullptr, window.handle(), 9, nullptr); }));
    }
}

}  // namespace
