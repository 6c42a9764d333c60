// The value library on its own, loaded as the host loads it: its export
// table, the engineering notation it reads, the normal form it writes and
// the room it is given.
#include <gtest/gtest.h>
#include <windows.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "kit.h"

namespace {

using ToFloat = double (*)(const char16_t*);
using ToNormal = std::uint8_t (*)(char16_t*, std::int32_t);

class ValueLibrary : public ::testing::Test {
protected:
    // Runs once for the whole suite, so all tests share one loaded module and the two function
    // pointers. A failed load returns at the assertion and leaves both pointers null.
    static void SetUpTestSuite() {
        module = LoadLibraryW((kit::program_folder() + L"valconv.dll").c_str());
        ASSERT_NE(module, nullptr);
        // GetProcAddress returns a generic function pointer, and nothing checks the cast: ToFloat
        // and ToNormal must match the exports' real signatures. The step through void* avoids the
        // compiler's warning about casting between unlike function types.
        to_float = reinterpret_cast<ToFloat>(
            reinterpret_cast<void*>(GetProcAddress(module, "StrVakToFloat")));
        to_normal = reinterpret_cast<ToNormal>(
            reinterpret_cast<void*>(GetProcAddress(module, "StrToStrVak")));
    }

    // Stops a test before it calls through a null pointer when the module or one of its exports
    // was not found.
    void SetUp() override {
        ASSERT_NE(to_float, nullptr);
        ASSERT_NE(to_normal, nullptr);
    }

    // The normal form of a text, or nullopt when StrToStrVak refuses it.
    static std::optional<std::u16string> normalised(const std::u16string& text) {
        // StrToStrVak works in place, so the text is copied into a buffer of its own. Growing it
        // to 64 units adds the closing NUL and leaves room for a longer result; a text of 64 units
        // or more would be cut and lose its NUL, so cases must stay shorter.
        std::vector<char16_t> buffer(text.begin(), text.end());
        buffer.resize(64, 0);
        // 0 means success here; any other answer is a refusal.
        if (to_normal(buffer.data(), static_cast<std::int32_t>(buffer.size())) != 0)
            return std::nullopt;
        return std::u16string(buffer.data());
    }

    static inline HMODULE module = nullptr;
    static inline ToFloat to_float = nullptr;
    static inline ToNormal to_normal = nullptr;
};

// The names in the module's export directory.
std::set<std::string> export_names(HMODULE module) {
    // A module handle is the address at which the image is mapped, so the relative addresses in
    // its headers become pointers by adding them to base. The 64-bit header type means that this
    // reads 64-bit modules only.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const auto& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::set<std::string> names;
    // Without an export directory its address means nothing, so the set stays empty instead of
    // being read from there.
    if (entry.Size == 0) return names;
    const auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    // Each entry is itself a relative address, of a NUL-terminated name. A function exported by
    // ordinal alone has no entry and would not be noticed.
    const auto* name_rvas = reinterpret_cast<const DWORD*>(base + dir->AddressOfNames);
    for (DWORD i = 0; i < dir->NumberOfNames; ++i)
        names.insert(reinterpret_cast<const char*>(base + name_rvas[i]));
    return names;
}

TEST_F(ValueLibrary, ExportsExactlyTheTwoConversions) {
    EXPECT_EQ(export_names(module), (std::set<std::string>{"StrToStrVak", "StrVakToFloat"}));
}

struct Reading {
    std::u16string text;
    double number;
};

TEST_F(ValueLibrary, ReadsEngineeringNotationToTheNearestDouble) {
    const std::vector<Reading> cases = {
        {u"1m", 1e-3},
        {u"3m", 3e-3},
        {u"2.5m", 2.5e-3},
        {u"-3", -3.0},
        {u"+4k", 4e3},
        {u"1e3", 1e3},
        {u"1E3", 1e3},
        {u"1.5e-3k", 1.5},
        {u".5", 0.5},
        {u"5.", 5.0},
        {u"0.98", 0.98},
        {u"007", 7.0},
        {u"1f", 1e-15},
        {u"1p", 1e-12},
        {u"4.7n", 4.7e-9},
        {u"1u", 1e-6},
        {u"1\u00B5", 1e-6},
        {u"1k", 1e3},
        {u"1meg", 1e6},
        {u"1Meg", 1e6},
        {u"1MEG", 1e6},
        {u"2G", 2e9},
        {u"3T", 3e12},
        {u"1mil", 25.4e-6},
        {u"3.5mil", 88.9e-6},
        {u"1e3mil", 25.4e-3},
        {u"0", 0.0},
        {u"1e-310", 1e-310},
        {u"1e-3T", 1e9},
        {u"0e999999", 0.0},
        {u"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {u"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {u"0.00000000000000000000000000000000000000001e41", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::utf8(c.text));
        EXPECT_EQ(to_float(c.text.c_str()), c.number);
    }
    EXPECT_TRUE(std::signbit(to_float(u"-0")));
}

TEST_F(ValueLibrary, RefusesWhatIsNotAValue) {
    const std::vector<std::u16string> cases = {
        u"",         u"m",
        u"-",        u".",
        u"-m",       u"+.",
        u"1 m",      u" 1",
        u"1 ",       u"1e+",
        u"e3",       u"1,5",
        u"nan",      u"NaN",
        u"inf",      u"-inf",
        u"Infinity", u"1e400",
        u"-1e400",   u"1e-400",
        u"0x10",     u"++1",
        u"1.2.3",    u"1e3.5",
        u"1k3",      u"1Hz2",
        u"1H z",     u"\uFF11",
        u"1\u00A0",  u"1e308meg",
        u"1e-310f",  u"1mil2",
        u"1m-",      u"1\u00B5\u00B5",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(kit::utf8(text));
        EXPECT_TRUE(std::isnan(to_float(text.c_str())));
        EXPECT_FALSE(normalised(text).has_value());
    }
    EXPECT_TRUE(std::isnan(to_float(nullptr)));
}

// One text, one meaning: a value typed into a part's sheet reads as the
// same text reads on a SPICE netlist line. The numbers are what ngspice
// makes of these texts as resistances: the scale letters in any case, M
// (like m) milli, meg and mil in any case, and every letter after them a
// unit that is not read.
TEST_F(ValueLibrary, ReadsScalesAndUnitLettersAsSpiceDoes) {
    const std::vector<Reading> cases = {
        {u"10M", 10e-3},  {u"1Mohm", 1e-3}, {u"1MEGA", 1e6},    {u"1mEg", 1e6},
        {u"1megx", 1e6},  {u"1MegHz", 1e6}, {u"1K", 1e3},       {u"4.7kohm", 4.7e3},
        {u"1F", 1e-15},   {u"1U", 1e-6},    {u"1N", 1e-9},      {u"1P", 1e-12},
        {u"1g", 1e9},     {u"1t", 1e12},    {u"1MIL", 25.4e-6}, {u"1milx", 25.4e-6},
        {u"1mm", 1e-3},   {u"1kk", 1e3},    {u"1mE", 1e-3},     {u"1me", 1e-3},
        {u"1ma", 1e-3},   {u"10mH", 10e-3}, {u"2.5uH", 2.5e-6}, {u"1\u00B5H", 1e-6},
        {u"60Hz", 60.0},  {u"230V", 230.0}, {u"12VA", 12.0},    {u"0.2W", 0.2},
        {u"1a", 1.0},     {u"1x", 1.0},     {u"1e", 1.0},       {u"1ex", 1.0},
        {u"1e3ohm", 1e3}, {u"1e3k", 1e6},   {u"1E-3K", 1.0},    {u"-2.2Meg", -2.2e6},
        {u"1inf", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::utf8(c.text));
        EXPECT_EQ(to_float(c.text.c_str()), c.number);
        EXPECT_TRUE(normalised(c.text).has_value());
    }
    EXPECT_EQ(normalised(u"10mH"), std::u16string(u"10m"));
    EXPECT_EQ(normalised(u"10M"), std::u16string(u"10m"));
    EXPECT_EQ(normalised(u"1mil"), std::u16string(u"25.4u"));
}

struct Normalising {
    std::u16string text;
    std::u16string normal;
};

TEST_F(ValueLibrary, WritesTheNormalFormWithTheScaleAsSuffix) {
    const std::vector<Normalising> cases = {
        {u"1m", u"1m"},
        {u"0.001", u"1m"},
        {u"1000", u"1k"},
        {u"2500m", u"2.5"},
        {u"60", u"60"},
        {u"220", u"220"},
        {u"0.98", u"980m"},
        {u"1e6", u"1Meg"},
        {u"1meg", u"1Meg"},
        {u"1M", u"1m"},
        {u"2.2T", u"2.2T"},
        {u"3g", u"3G"},
        {u"-4.7e-9", u"-4.7n"},
        {u"0", u"0"},
        {u"-0", u"0"},
        {u"+5", u"5"},
        {u"000001m", u"1m"},
        {u"1e-18", u"1e-18"},
        {u"3.3e-20", u"33e-21"},
        {u"1e15", u"1e15"},
        {u"0.1", u"100m"},
        {u"123456789", u"123.456789Meg"},
        {u"1.5e-3k", u"1.5"},
        {u"10p", u"10p"},
        {u"470e-6", u"470u"},
        {u"0.3", u"300m"},
        {u"1.7976931348623157e308", u"179.76931348623157e306"},
        {u"-4.9406564584124654e-324", u"-5e-324"},
        {u"0.30000000000000004", u"300.00000000000004m"},
        {u"-15e-301", u"-1.5e-300"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kit::utf8(c.text));
        EXPECT_EQ(normalised(c.text), c.normal);
    }
}

// Every normal form reads back to the very double it came from, over the
// whole range of magnitudes.
TEST_F(ValueLibrary, NormalFormReadsBackToTheSameNumber) {
    std::vector<double> numbers = {0.1,
                                   1.0 / 3.0,
                                   2.0 / 3.0 * 1e-6,
                                   std::nextafter(1.0, 2.0),
                                   std::numeric_limits<double>::min(),
                                   std::numeric_limits<double>::denorm_min(),
                                   std::numeric_limits<double>::max()};
    // A fixed start value gives the same 4000 numbers on every run, so a failure can be repeated.
    // The multiplication below wraps modulo 2^64, which is well defined for unsigned integers.
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (int i = 0; i < 4000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2^53, so
        // the mantissa lies in [0.5, 1.5).
        const double mantissa = static_cast<double>(state >> 11) / 9007199254740992.0 + 0.5;
        // Powers run from -300 to 299, so the products, between about 0.5e-300 and 1.5e299,
        // neither overflow nor become subnormal; the list above adds those extremes by hand.
        const int power = static_cast<int>((state >> 3) % 600) - 300;
        numbers.push_back((i % 2 ? -1 : 1) * mantissa * std::pow(10.0, power));
    }
    for (double number : numbers) {
        char digits[40];
        // Without a format, to_chars writes the shortest text that reads back to the same double.
        // It adds no NUL, so the end pointer has to mark where the text stops.
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        const std::u16string text(digits, end);
        SCOPED_TRACE(std::string(digits, end));
        const auto normal = normalised(text);
        ASSERT_TRUE(normal.has_value());
        EXPECT_EQ(to_float(normal->c_str()), number);
    }
}

struct Room {
    const char* what;
    std::u16string buffer;  // the whole buffer, ending at a guard page
    std::int32_t capacity;
    std::optional<std::u16string> normal;  // nullopt: refused, buffer untouched
};

TEST_F(ValueLibrary, NormalFormStaysWithinTheRoomItIsGiven) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL and whatever follows it in the string; a plain literal would end
    // at the first NUL. The capacities are tight: 2.5m needs 4 units and a NUL, exactly 5. 1234
    // becomes 1.234k, which needs 7, so it is refused with 5 and accepted with 7.
    const std::vector<Room> cases = {
        {"normal form fits with its NUL", u"2.5m\0"s, 5, u"2.5m"},
        {"normal form longer than the room", u"1234\0"s, 5, std::nullopt},
        {"normal form grows into the room", u"1234\0##"s, 7, u"1.234k"},
        {"no NUL before the guard", u"11111111"s, 8, std::nullopt},
        {"NUL beyond the capacity", u"1m\0"s, 2, std::nullopt},
        {"one unit of text", u"1\0"s, 2, u"1"},
        {"capacity 0", u"1m\0"s, 0, std::nullopt},
        {"negative capacity", u"1m\0"s, -1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Exactly as long as the case's text, so reading or writing one unit too far runs into the
        // guard page.
        kit::GuardedBuffer<char16_t> buffer(c.buffer.size());
        c.buffer.copy(buffer.data(), c.buffer.size());
        const std::uint8_t answer = to_normal(buffer.data(), c.capacity);
        // Built with an explicit length, so that units behind a NUL are compared too and a partial
        // write before a refusal is caught.
        const std::u16string after(buffer.data(), c.buffer.size());
        if (c.normal) {
            EXPECT_EQ(answer, 0);
            EXPECT_EQ(std::u16string(buffer.data()), *c.normal);
        } else {
            EXPECT_NE(answer, 0);
            EXPECT_EQ(after, c.buffer);
        }
    }
    EXPECT_NE(to_normal(nullptr, 8), 0);
}

// The user's regional settings and the process's C locale do not change
// what the value library reads: the decimal mark is always a point.
TEST_F(ValueLibrary, ReadsAPointWhateverTheLocale) {
    // Stays in force to the end of the test, so the checks under the French C locale run with both
    // settings changed.
    kit::DecimalSeparator comma(L",");
    EXPECT_EQ(to_float(u"1.5m"), 1.5e-3);
    EXPECT_TRUE(std::isnan(to_float(u"1,5m")));

    // Called with a null pointer, setlocale only reports the current locale. The name is copied
    // because a later call may overwrite the string it points to.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // A locale name being accepted is not enough; strtod reading 1,5 as 1.5 shows that the comma
    // is really in use. With a point as the mark it would stop at the comma and return 1.
    const bool switched = std::setlocale(LC_NUMERIC, "French_France.1252") != nullptr &&
                          std::strtod("1,5", nullptr) == 1.5;
    EXPECT_EQ(to_float(u"1.5m"), 1.5e-3);
    EXPECT_EQ(normalised(u"0.0015"), u"1.5m");
    EXPECT_TRUE(std::isnan(to_float(u"1,5m")));
    // Must come before the skip, which returns from the test at once and would leave the locale
    // changed for later tests.
    std::setlocale(LC_NUMERIC, previous.c_str());
    // The checks above have run either way; the skip only reports that they could not be made
    // under a comma locale.
    if (!switched) GTEST_SKIP() << "the C runtime here has no French numeric locale";
}

}  // namespace
