// The printed listing, line by line as the host asks for it: the heading
// with the category, the seven kinds, the identification line, then the
// end of the listing; the marks, the capacity cut, the failures and the lock.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "catalogue/lock_holder.h"
#include "kit.h"
#include "texts/texts_source.h"

namespace {

constexpr WxChar kUntouched = 0x5A5A;
constexpr double kHeadingBefore = 123.25;
constexpr double kSecondBefore = -456.5;
constexpr std::uint8_t kEndBefore = 0xA5;

// Identical in every language: each expected listing below ends with it. Since the author and
// address come from the build's macros, a change to those carries over here by itself.
const std::u16string kIdentification = u"Wexlon " + kit::utf16(WEXLON_AUTHOR) + u" V16.0 " +
                                       kit::utf16(WEXLON_WEB_ADDRESS) + u" Composant Inductance";

// What the host hands over, patterned so that untouched outputs show.
struct Outputs {
    // As long as the default capacity of print. Raise that default and this length has to grow
    // too, or a line could be written past the vector.
    std::vector<WxChar> line = std::vector<WxChar>(400, kUntouched);
    double heading = kHeadingBefore;
    double second = kSecondBefore;
    std::uint8_t end = kEndBefore;

    // Exact comparison of the doubles is intended: a value either kept its start pattern or was
    // overwritten.
    bool untouched() const {
        return line == std::vector<WxChar>(400, kUntouched) && heading == kHeadingBefore &&
               second == kSecondBefore && end == kEndBefore;
    }
    // Reads up to the first zero, so call it only once a line has been printed: the start pattern
    // contains no zero.
    std::u16string text() const { return std::u16string(line.data()); }
};

// The fixed 0x1234 and 0x5678 fill arguments whose effect these tests do not examine; the capacity
// test passes 0 for both and expects the same kinds of result.
std::uint8_t print(kit::Library& library, Outputs& out, std::int32_t index, std::uint16_t language,
                   std::int32_t capacity = 400) {
    return library.PrintCompo(0x1234, out.line.data(), capacity, index, language, 0x5678,
                              &out.heading, &out.second, &out.end);
}

// A catalogue entry without its marker letter and its ";".
std::u16string name(std::uint16_t language, std::uint16_t n) {
    // For "Selfs" the entry has seven units, so this takes substr(1, 5). An entry needs at least
    // its marker and its ";" for the length to make sense.
    const std::u16string& entry = texts_source::text(language, n);
    return entry.substr(1, entry.size() - 2);
}

// The position in the result is the line index given to PrintCompo: 0 the heading, 1 to 7 the
// kinds, 8 the identification.
std::vector<std::u16string> listing_from_source(std::uint16_t language) {
    std::vector<std::u16string> lines = {u"Components Wexlon: " + name(language, 0) + u":"};
    for (std::uint16_t n = 1; n <= 7; ++n) lines.push_back(name(language, n));
    lines.push_back(kIdentification);
    return lines;
}

struct ListingCase {
    const char* what;
    std::uint16_t language;
    std::vector<std::u16string> lines;  // 0 to 8
};

// English and French are spelled out by hand, which ties the expectations to real words; the other
// languages are built from the same text table as the reference.
TEST(Listing, EveryLineOfTheListingWithItsMarksThenTheEnd) {
    const std::vector<ListingCase> cases = {
        {"English",
         9,
         {u"Components Wexlon: Selfs:", u"Standard", u"Variable", u"Mains Transfo",
          u"Reverser Transfo", u"Transfo", u"Reverser Transfo with iron", u"Transfo with iron",
          kIdentification}},
        {"French",
         12,
         {u"Components Wexlon: Inductances:", u"Simple", u"Variable", u"Transfo Secteur",
          u"Transfo Inverseur", u"Transfo", u"Transfo Inverseur Fer", u"Transfo Fer",
          kIdentification}},
        {"Arabic", 1, listing_from_source(1)},
        {"Chinese", 4, listing_from_source(4)},
        {"Hebrew", 13, listing_from_source(13)},
        {"Russian", 25, listing_from_source(25)},
        {"Hindi", 57, listing_from_source(57)},
        {"a language outside the thirteen is English", 1036, listing_from_source(9)},
        {"no language is English", 0, listing_from_source(9)},
    };
    // One heading in explicit code points, so that the helper is itself checked for a non-Latin
    // language and not just compared with the library.
    EXPECT_EQ(listing_from_source(25)[0],
              u"Components Wexlon: \u0418\u043d\u0434\u0443\u043a\u0442\u043e\u0440\u044b:");

    kit::Library library;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The loop below indexes nine lines, so a shorter list has to stop the test here.
        ASSERT_EQ(c.lines.size(), 9u);
        for (std::int32_t index = 0; index < 9; ++index) {
            SCOPED_TRACE(testing::Message() << "line " << index);
            // Fresh outputs for every line, so that a value left by the previous call cannot pass
            // for one just written.
            Outputs out;
            EXPECT_EQ(print(library, out, index, c.language), 0);
            EXPECT_EQ(out.text(), c.lines[static_cast<std::size_t>(index)]);
            // The unit after the terminator stays patterned: for "Standard" the zero is at 8 and
            // unit 9 is untouched. This catches a call that pads or clears the rest of the buffer.
            EXPECT_EQ(out.line[c.lines[static_cast<std::size_t>(index)].size() + 1], kUntouched);
            // The first mark singles out the heading with -1.0; the second is -1.0 on all nine
            // lines.
            EXPECT_EQ(out.heading, index == 0 ? -1.0 : 0.0);
            EXPECT_EQ(out.second, -1.0);
            EXPECT_EQ(out.end, 0);
        }
    }
}

TEST(Listing, BeyondTheIdentificationLineOnlyTheEndIsSetWhateverTheCapacity) {
    kit::Library library;
    for (std::int32_t index : {9, 10, 1000, INT_MAX})
        for (std::int32_t capacity : {400, 1, 0, -1, INT_MIN}) {
            SCOPED_TRACE(testing::Message() << "line " << index << ", capacity " << capacity);
            Outputs out;
            // Starts at a value other than 0, so the 0 expected below can only come from a call
            // that returned.
            std::uint8_t result = 0xFF;
            EXPECT_TRUE(
                kit::returns_normally([&] { result = print(library, out, index, 9, capacity); }));
            EXPECT_EQ(result, 0);
            EXPECT_EQ(out.end, 1);
            // The end flag was just checked; putting its pattern back lets untouched() cover all
            // the remaining outputs.
            out.end = kEndBefore;
            EXPECT_TRUE(out.untouched());
        }
}

struct CutCase {
    std::int32_t index;
    std::uint16_t language;
    std::int32_t capacity;
    std::u16string expected;
};

// The capacity includes the terminating zero. "Reverser Transfo with iron" has 26 units: 27 holds
// it whole, 26 drops the final "n", and a capacity of 1 leaves room for the zero alone.
TEST(Listing, LinesAreCutToTheCapacity) {
    const std::vector<CutCase> cases = {
        {0, 9, 8, u"Compone"},
        {0, 9, 1, u""},
        {0, 12, 20, u"Components Wexlon: "},
        {0, 12, 32, u"Components Wexlon: Inductances:"},
        {3, 12, 8, u"Transfo"},
        {6, 9, 27, u"Reverser Transfo with iron"},
        {6, 9, 26, u"Reverser Transfo with iro"},
        {8, 9, 8, u"Wexlon "},
        {8, 9, static_cast<std::int32_t>(kIdentification.size()),
         kIdentification.substr(0, kIdentification.size() - 1)},
        {2, 25, 4, texts_source::text(25, 2).substr(1, 3)},
    };
    kit::Library library;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.index << ", capacity " << c.capacity);
        // Exactly Capacity units before a guard page.
        kit::GuardedBuffer<WxChar> line(static_cast<std::size_t>(c.capacity), 0x5A);
        double heading = kHeadingBefore, second = kSecondBefore;
        std::uint8_t end = kEndBefore;
        // A write even one unit beyond the capacity hits the guard page and shows as a call that
        // did not return normally.
        EXPECT_TRUE(kit::returns_normally([&] {
            library.PrintCompo(0, line.data(), c.capacity, c.index, c.language, 0, &heading,
                               &second, &end);
        }));
        EXPECT_EQ(std::u16string(line.data()), c.expected);
        // Cutting the text does not alter the marks: they are the same as for a whole line.
        EXPECT_EQ(heading, c.index == 0 ? -1.0 : 0.0);
        EXPECT_EQ(second, -1.0);
        EXPECT_EQ(end, 0);
    }
}

struct FailureCase {
    std::int32_t index;
    std::int32_t capacity;
};

// The cases cross both limits: a bad index with good room, a good index without room, and both at
// once, with the extremes of the type.
TEST(Listing, NegativeLineOrNoCapacityFailsWritingNothingAndLeavesTheLockFree) {
    const std::vector<FailureCase> cases = {
        {-1, 400}, {INT_MIN, 400}, {-1, 0}, {0, 0}, {0, -1}, {8, 0}, {7, INT_MIN},
    };
    kit::Library library;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.index << ", capacity " << c.capacity);
        Outputs out;
        const kit::Caught caught =
            kit::call_guarded([&] { print(library, out, c.index, 12, c.capacity); });
        EXPECT_EQ(caught.outcome, kit::Outcome::Raised) << kit::outcome_name(caught.outcome);
        EXPECT_EQ(caught.code, WX_FAILURE_CODE);
        EXPECT_TRUE(out.untouched());
        // The second call runs on another thread because a lock its owner may take again would not
        // show as held from this one. A lock left behind by the failure would keep that thread
        // from finishing.
        EXPECT_TRUE(kit::finishes_on_other_thread([&library] {
            Outputs other;
            print(library, other, 0, 9);
        }));
    }
}

TEST(Listing, TakesTheLibraryLockForTheCatalogueOnEveryLine) {
    // Even the end of the listing fetches the catalogue first.
    for (std::int32_t index : {0, 8, 9}) {
        SCOPED_TRACE(testing::Message() << "line " << index);
        // Declared before the holder, so destroyed after it: the holder's destructor waits for a
        // thread that is still inside this library. Both are new for each line because the
        // holder's release event stays set once signalled.
        kit::Library library;
        lock_holder::LockHolder holder(library);
        Outputs out;
        // True only if the call was still waiting after the hold time and then finished, so the
        // outputs are complete when read below.
        EXPECT_TRUE(holder.blocks_until_released([&] { print(library, out, index, 12); }));
        if (index == 0) {
            EXPECT_EQ(out.text(), u"Components Wexlon: Inductances:");
        }
        EXPECT_EQ(out.end, index == 9 ? 1 : 0);
    }
}

}  // namespace
