// GetValCompo through the real export: the sheet of every kind in the
// host's language, the coupling default under the user's separator, the
// cut at the capacity, and the kinds and capacities that write nothing.
#include <string>
#include <vector>

#include "host_buffer.h"

namespace {

using params_test::Connected;
using params_test::HostBuffer;

// A sheet is a run of name;default;unit; groups, with "ft" before each default: "Self;ft1m;H;" is
// one group. Every field ends in a semicolon, the last one too.
const std::u16string kInductor = u"Self;ft1m;H;Power;ft0;Watts;Temperature;ft0;ppm;";
const std::u16string kVariable = u"Self;ft1m;H;Power;ft0;Watts;Temperature;ft0;ppm;Medium;ft50;%;";
const std::u16string kMains =
    u"Primary;ft220;Volts;Secondary;ft12;Volts;VA;ft12;VA;Frequency;ft50;Hz;";
// K has no unit in English, so its group ends in two semicolons. Its default holds the only
// decimal separator in the sheet, which is why tests using this text must fix the separator first.
const std::u16string kCoupled =
    u"Primary Ind.;ft1m;H;Secondary Ind.;ft1m;H;K;ft0.98;;Primary Resi.;ft60;Ohm;"
    u"Secondary Resi.;ft60;Ohm;";
// The coupled sheet with a turns ratio group placed before K, six groups instead of five.
const std::u16string kIron =
    u"Primary Ind.;ft1m;H;Secondary Ind.;ft1m;H;Ratio n2/n1;ft1;;K;ft0.98;;Primary Resi.;"
    u"ft60;Ohm;Secondary Resi.;ft60;Ohm;";

class ParameterSheet : public Connected {
protected:
    // Returns what the call left in an initially empty buffer, so a call that writes nothing gives
    // an empty text. The default capacity leaves room for every whole sheet expected here. A
    // raised failure is recorded as a test failure instead of ending the program.
    std::u16string sheet(std::int32_t kind, std::uint16_t language, std::int32_t capacity = 400) {
        HostBuffer buffer(u"", capacity);
        const kit::Caught caught = kit::call_guarded(
            [&] { library.GetValCompo(buffer.data(), capacity, kind, language); });
        EXPECT_EQ(caught.outcome, kit::Outcome::Returned) << kit::outcome_name(caught.outcome);
        return buffer.text();
    }
};

struct SheetCase {
    std::int32_t kind;
    std::uint16_t language;
    std::u16string text;
};

// Kinds 3 and 4 share one sheet, as do 5 and 6.
TEST_F(ParameterSheet, EveryKindInEnglishUnderADecimalPoint) {
    kit::DecimalSeparator point(L".");
    const std::vector<SheetCase> cases = {
        {0, 9, kInductor},
        {1, 9, kVariable},
        {2, 9, kMains},
        {3, 9, kCoupled},
        {4, 9, kCoupled},
        {5, 9, kIron},
        {6, 9, kIron},
        // Languages outside the thirteen fall back to English.
        {0, 0, kInductor},
        {3, 3, kCoupled},
        {6, 1036, kIron},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", language " + std::to_string(c.language));
        EXPECT_EQ(kit::utf8(sheet(c.kind, c.language)), kit::utf8(c.text));
    }
}

// Only the default of K changes with the separator: 0.98 becomes 0,98. In French its unit field is
// filled, where English leaves it empty. The German and Russian rows keep some English names, and
// the expected texts include them as they are.
TEST_F(ParameterSheet, OtherLanguagesAndTheCouplingDefaultUnderADecimalComma) {
    kit::DecimalSeparator comma(L",");
    const std::vector<SheetCase> cases = {
        {3, 12,
         u"Ind. Primaire;ft1m;H;Ind. Secondaire;ft1m;H;K;ft0,98;Sans dimension;Rés. Primaire;"
         u"ft60;Ohm;Rés. Secondaire;ft60;Ohm;"},
        {4, 12,
         u"Ind. Primaire;ft1m;H;Ind. Secondaire;ft1m;H;K;ft0,98;Sans dimension;Rés. Primaire;"
         u"ft60;Ohm;Rés. Secondaire;ft60;Ohm;"},
        {2, 7, u"Primary;ft220;Volt;Secondary;ft12;Volt;VA;ft12;VA;Frequenz;ft50;Hz;"},
        {0, 25, u"индуктивность;ft1m;Н;Power;ft0;Ватты;Температура;ft0;ЦБК;"},
        {5, 9,
         u"Primary Ind.;ft1m;H;Secondary Ind.;ft1m;H;Ratio n2/n1;ft1;;K;ft0,98;;Primary Resi.;"
         u"ft60;Ohm;Secondary Resi.;ft60;Ohm;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", language " + std::to_string(c.language));
        EXPECT_EQ(kit::utf8(sheet(c.kind, c.language)), kit::utf8(c.text));
    }
}

// The library stays connected throughout, so a separator remembered from the connection or from
// the first call would fail the second or third check.
TEST_F(ParameterSheet, SeparatorIsReadAtEveryCall) {
    kit::DecimalSeparator point(L".");
    EXPECT_EQ(sheet(3, 9), kCoupled);
    kit::DecimalSeparator::set(L",");
    std::u16string comma = kCoupled;
    // Both strings have six units, so the rest of the sheet stays in place.
    comma.replace(comma.find(u"ft0.98"), 6, u"ft0,98");
    EXPECT_EQ(sheet(3, 9), comma);
    kit::DecimalSeparator::set(L".");
    EXPECT_EQ(sheet(4, 9), kCoupled);
}

TEST_F(ParameterSheet, SheetIsCutAtCapacityMinusOneWithANul) {
    kit::DecimalSeparator point(L".");
    // Capacity 20 leaves 19 units and the NUL, so the cut falls inside a field, after the "f" of
    // "ft0".
    EXPECT_EQ(sheet(0, 9, 20), u"Self;ft1m;H;Power;f");
    const auto length = static_cast<std::int32_t>(kIron.size());
    // Capacity 1 has room for the NUL alone. 12 and 13 cut just before and just after the full
    // stop of "Primary Ind.". A capacity of length loses only the final semicolon, and length + 1
    // is the first that holds the whole sheet.
    for (std::int32_t capacity : {1, 2, 5, 12, 13, 60, length, length + 1}) {
        SCOPED_TRACE(capacity);
        // The buffer is exactly `capacity` units, the last one before a guard page.
        HostBuffer buffer(u"", capacity);
        EXPECT_TRUE(
            kit::returns_normally([&] { library.GetValCompo(buffer.data(), capacity, 6, 9); }));
        EXPECT_EQ(buffer.text(), kIron.substr(0, static_cast<std::size_t>(capacity - 1)));
    }
}

// The kind decides before the capacity does: an unknown kind returns normally even with capacity
// 0, while a known kind without room raises.
TEST_F(ParameterSheet, OtherKindsWriteNothingAndNoRoomRaisesTheFailure) {
    for (std::int32_t kind : {7, -1, 100}) {
        SCOPED_TRACE(kind);
        HostBuffer buffer(u"previous", 40);
        EXPECT_TRUE(
            kit::returns_normally([&] { library.GetValCompo(buffer.data(), 40, kind, 9); }));
        EXPECT_TRUE(buffer.untouched());
        // The buffer still has 40 units although the call is told 0, so a stray write would show
        // in the comparison.
        EXPECT_TRUE(kit::returns_normally([&] { library.GetValCompo(buffer.data(), 0, kind, 9); }));
        EXPECT_TRUE(buffer.untouched());
    }
    for (std::int32_t kind = 0; kind <= 6; ++kind) {
        for (std::int32_t capacity : {0, -1}) {
            SCOPED_TRACE("kind " + std::to_string(kind) + " capacity " + std::to_string(capacity));
            // With no positive capacity the buffer is sized by its text: "previous" and its NUL
            // make nine units, all of which must survive.
            HostBuffer buffer(u"previous", capacity);
            EXPECT_TRUE(kit::raises_failure(
                [&] { library.GetValCompo(buffer.data(), capacity, kind, 9); }));
            EXPECT_TRUE(buffer.untouched());
            // Raising must not leave the library's lock held. The check calls GetValCompo for kind
            // 7 on another thread, so it relies on that kind returning normally, as shown above.
            EXPECT_TRUE(lock_is_free());
        }
    }
}

}  // namespace
