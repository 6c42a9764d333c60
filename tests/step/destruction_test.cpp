// The destruction test of the check request: a part whose power (or whose
// volt-amperes) lies strictly above its rating is reported by a localized
// message appended to the host's buffer, the power written as "0.00e-0"
// with the user's decimal separator.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "step_host.h"

namespace {

using steptest::kBranch;
using steptest::StepHost;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// An inductor whose check finds the given power: with no time step its
// current is the previous one, and 1 V across it gives P = |i|.
void inductor_taking(StepHost& h, double power, double rating) {
    h.simple_inductor(0.5, rating);
    h.solution[kBranch] = 1;
    h.time_step = 0;
    h.previous[kBranch] = power;
}

// A mains transformer of 2 V peak at its peak, carrying `amperes`.
void transformer_taking(StepHost& h, double amperes, double rating) {
    h.mains_transformer(2, rating, 50);
    h.time = 0.005;
    h.solution[kBranch] = amperes;
}

struct FormatCase {
    double power;
    const char* point;  // with a decimal point; the comma form follows from it
};

TEST(Destruction, PowerIsWrittenWithThreeDigitsInTheUsersDecimalSeparator) {
    const FormatCase cases[] = {
        {15.04, "1.50e1"},      {0.5, "5.00e-1"},   {9.996, "1.00e1"},      {9.994, "9.99e0"},
        {1, "1.00e0"},          {123456, "1.23e5"}, {1.2345e-4, "1.23e-4"}, {99.95, "1.00e2"},
        {999.5, "1.00e3"},      {1.125, "1.13e0"},  {2.675, "2.67e0"},      {1e300, "1.00e300"},
        {6.02e-23, "6.02e-23"}, {-15.04, "1.50e1"}, {1e-310, "1.00e-310"},
    };
    for (const wchar_t* separator : {L".", L","}) {
        kit::DecimalSeparator regional(separator);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.power << " with '" << char(*separator) << "'");
            StepHost host;
            inductor_taking(host, c.power, std::fabs(c.power) / 2);
            host.calc(5, 9);
            std::u16string number = kit::utf16(c.point);
            number[1] = static_cast<char16_t>(*separator);
            EXPECT_EQ(kit::utf8(host.messages()),
                      kit::utf8(u"Self L3 was destroyed (P) " + number + u";"));
        }
    }
}

TEST(Destruction, PowersWithoutDigitsAreWrittenAsSuch) {
    // A negative rating lets even no power through; a zero inductance makes
    // the current infinite.
    StepHost zero;
    inductor_taking(zero, 0, -1);
    zero.calc(5);
    EXPECT_EQ(kit::utf8(zero.messages()), "Self L3 was destroyed (P) 0.00e0;");
    StepHost infinite;
    infinite.simple_inductor(0, 10);
    infinite.calc(5);
    EXPECT_EQ(kit::utf8(infinite.messages()), "Self L3 was destroyed (P) INF;");
}

struct MessageCase {
    const char* what;
    std::uint16_t language;
    const wchar_t* separator;
    bool transformer;
    const char16_t* prefix;
    std::uint16_t number;
    const char16_t* expected;
};

TEST(Destruction, MessageJoinsTheTextsOfTheCallsLanguageWithTheDesignator) {
    // clang-format off
    const MessageCase cases[] = {
        {"English inductor", 9, L".", false, u"L", 3, u"Self L3 was destroyed (P) 1.50e1;"},
        {"English transformer", 9, L".", true, u"TR", 12, u"Transformer TR12 was destroyed (VA) 2.40e2;"},
        {"French inductor, comma", 12, L",", false, u"L", 3, u"L'inductance L3 a été détruite (P) 1,50e1;"},
        {"French transformer, comma", 12, L",", true, u"TR", 12, u"Le transformateur TR12 a été détruit (VA) 2,40e2;"},
        {"French with a point", 12, L".", false, u"L", 3, u"L'inductance L3 a été détruite (P) 1.50e1;"},
        {"English with a comma", 9, L",", true, u"T", 1, u"Transformer T1 was destroyed (VA) 2,40e2;"},
        // Texts without blanks of their own are joined by one blank at each
        // of the three joins; Chinese and Japanese join as they stand.
        {"Arabic inductor", 1, L".", false, u"L", 3, u"محاثة L3 لقد تم إتلاف (ف) 1.50e1;"},
        {"Arabic transformer", 1, L".", true, u"TR", 12, u"معالجات TR12 لقد تم إتلاف (فرجينيا) 2.40e2;"},
        {"Chinese inductor", 4, L".", false, u"L", 3, u"電感L3已被摧毀（規劃）1.50e1;"},
        {"Chinese transformer", 4, L".", true, u"TR", 12, u"處理器TR12已被摧毀（弗吉尼亞州）2.40e2;"},
        {"German inductor", 7, L",", false, u"L", 1, u"Induktivität L1 wurde zerstört (P) 1,50e1;"},
        {"German transformer", 7, L",", true, u"TR", 12, u"Prozessoren TR12 wurde zerstört (VA) 2,40e2;"},
        {"Spanish inductor", 10, L".", false, u"L", 3, u"inducción L3 ha sido destruida (P) 1.50e1;"},
        {"Spanish transformer", 10, L".", true, u"TR", 12, u"Procesadores TR12 ha sido destruida (VA) 2.40e2;"},
        {"Hebrew inductor", 13, L".", false, u"L", 3, u"השראות L3 הושמד (P) 1.50e1;"},
        {"Hebrew transformer", 13, L".", true, u"TR", 12, u"מעבדים TR12 הושמד (VA) 2.40e2;"},
        {"Italian inductor", 16, L",", false, u"L", 3, u"induttanza L3 è stato distrutto (P) 1,50e1;"},
        {"Italian transformer", 16, L",", true, u"TR", 12, u"Processori TR12 è stato distrutto (VA) 2,40e2;"},
        {"Japanese inductor", 17, L".", false, u"L", 3, u"インダクタンスL3（P）は破壊されている1.50e1;"},
        {"Japanese transformer", 17, L".", true, u"TR", 12, u"プロセッサTR12（商品）が破壊されている2.40e2;"},
        // Portuguese texts carry some of their blanks; none is doubled.
        {"Portuguese inductor", 22, L",", false, u"L", 3, u"Indutância L3 foi destruído (P) 1,50e1;"},
        {"Portuguese transformer", 22, L",", true, u"TR", 12, u"Processadores TR12 foi destruído (VA) 2,40e2;"},
        {"Russian inductor", 25, L",", false, u"L", 3, u"индуктивность L3 был уничтожен (Р) 1,50e1;"},
        {"Russian transformer", 25, L",", true, u"TR", 12, u"процессоры TR12 был уничтожен (VA) 2,40e2;"},
        {"Indonesian inductor", 33, L",", false, u"L", 3, u"Induktansi L3 telah hancur (P) 1,50e1;"},
        {"Indonesian transformer", 33, L",", true, u"TR", 12, u"Prosesor TR12 hancur (VA) 2,40e2;"},
        {"Hindi inductor", 57, L".", false, u"L", 3, u"अधिष्ठापन L3 (पी) नष्ट कर दिया गया है 1.50e1;"},
        {"Hindi transformer", 57, L".", true, u"TR", 12, u"प्रोसेसर TR12 नष्ट कर दिया गया है (VA) गया है 2.40e2;"},
        // A designator's own white space counts as the join's.
        {"German, a prefix starting with a blank", 7, L".", false, u" L", 3, u"Induktivität L3 wurde zerstört (P) 1.50e1;"},
        {"German, a prefix starting with a no-break space", 7, L".", false, u"\u00A0L", 3, u"Induktivität\u00A0L3 wurde zerstört (P) 1.50e1;"},
        {"German, no prefix", 7, L".", false, u"", 0, u"Induktivität 0 wurde zerstört (P) 1.50e1;"},
        {"Russian, no prefix", 25, L".", true, u"", 7, u"процессоры 7 был уничтожен (VA) 2.40e2;"},
        {"a language outside the thirteen falls back to English", 3, L".", false, u"L", 3,
         u"Self L3 was destroyed (P) 1.50e1;"},
        {"a full prefix of 10 units and the highest number", 9, L".", false, u"ABCDEFGHIJ", 65535,
         u"Self ABCDEFGHIJ65535 was destroyed (P) 1.50e1;"},
        {"no prefix, number 0", 9, L".", false, u"", 0, u"Self 0 was destroyed (P) 1.50e1;"},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kit::DecimalSeparator regional(c.separator);
        StepHost host;
        if (c.transformer)
            transformer_taking(host, 120, 200);
        else
            inductor_taking(host, 15.04, 15);
        kit::set_area_text(host.component().NamePrefix, c.prefix);
        host.component().Number = c.number;
        const double result_expected = c.transformer ? 2.0 : 15.04;
        const steptest::Writes writes = host.writes_of([&] { host.calc(5, c.language); });
        EXPECT_EQ(kit::utf8(host.messages()), kit::utf8(c.expected));
        // The test changes nothing else.
        EXPECT_EQ(writes.count("Voltages[2]"), 0u);
        EXPECT_EQ(writes.size(), c.transformer ? 3u : 4u);
        EXPECT_DOUBLE_EQ(host.result, result_expected);
        EXPECT_EQ(host.behaviour, c.transformer ? 1 : 2);
    }
}

TEST(Destruction, OnlyAPowerStrictlyAboveANonZeroRatingIsReported) {
    struct Case {
        const char* what;
        bool transformer;
        double taken;
        double rating;
        bool reported;
    };
    const Case cases[] = {
        {"rating 0, huge power", false, 1e30, 0, false},
        {"power equal to the rating", false, 15, 15, false},
        {"power just above", false, std::nextafter(15.0, 20.0), 15, true},
        {"rating not a number", false, 1e30, kNaN, false},
        {"negative rating", false, 0.5, -3, true},
        {"transformer, rating 0", true, 1e10, 0, false},
        {"transformer, equal", true, 100, 200, false},
        {"transformer, above", true, 101, 200, true},
        {"transformer, negative current counts by its size", true, -101, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StepHost host;
        if (c.transformer)
            transformer_taking(host, c.taken, c.rating);
        else
            inductor_taking(host, c.taken, c.rating);
        host.calc(5);
        EXPECT_EQ(!host.messages().empty(), c.reported);
        EXPECT_EQ(host.behaviour, c.transformer ? 1 : 2);
    }
}

TEST(Destruction, OnlyTheCheckRequestTestsTheRating) {
    for (std::uint16_t request : {0, 1, 2, 3, 4, 6, 7}) {
        SCOPED_TRACE(request);
        StepHost host;
        inductor_taking(host, 15.04, 1);
        host.calc(request);
        EXPECT_TRUE(host.messages().empty());
    }
}

struct AppendCase {
    const char* what;
    const char16_t* before;
    std::int32_t capacity;
    int checks;
    std::u16string after;
};

TEST(Destruction, MessageIsAppendedWithinTheCapacityAndEndsWithANul) {
    const std::u16string m = u"Self L3 was destroyed (P) 1.50e1;";  // 33 units
    // clang-format off
    const AppendCase cases[] = {
        {"empty buffer", u"", 200, 1, m},
        {"behind earlier text", u"Earlier;", 200, 1, u"Earlier;" + m},
        {"exactly fitting", u"", 33, 1, m},
        {"cut to the room left", u"abc", 10, 1, u"abcSelf L3"},
        {"one unit of room", u"abc", 4, 1, u"abcS"},
        {"text already at the capacity", u"abc", 3, 1, u"abc"},
        {"no capacity at all", u"", 0, 1, u""},
        {"two checks give two messages", u"", 200, 2, m + m},
        {"the second message cut", u"", 40, 2, m + u"Self L3"},
        {"three checks, the third finds no room", u"", 66, 3, m + m},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string& expected = c.after;
        StepHost host;
        inductor_taking(host, 15.04, 1);
        host.set_messages(c.before, c.capacity);
        // The buffer holds capacity + 1 units and ends at a guard page.
        for (int k = 0; k < c.checks; ++k)
            ASSERT_TRUE(kit::returns_normally([&] { host.calc(5); }));
        EXPECT_EQ(kit::utf8(host.messages()), kit::utf8(expected));
        // Units behind the new NUL keep what the host had there.
        const std::size_t units = static_cast<std::size_t>(c.capacity) + 1;
        const std::u16string before = c.before;
        for (std::size_t i = std::max(expected.size(), before.size()) + 1; i < units; ++i)
            ASSERT_EQ(host.message_buffer()[i], 0xA5A5) << "unit " << i;
    }
}

TEST(Destruction, TextAtTheCapacityIsNotReadFurther) {
    // A host text without a NUL as far as the capacity: the library stops
    // looking at the capacity and appends nothing.
    StepHost host;
    inductor_taking(host, 15.04, 1);
    host.set_messages(u"abcd", 4);
    host.message_buffer()[4] = u'x';  // the terminator's unit, not a NUL
    ASSERT_TRUE(kit::returns_normally([&] { host.calc(5); }));
    EXPECT_EQ(std::u16string(host.message_buffer(), 5), u"abcdx");
}

}  // namespace
