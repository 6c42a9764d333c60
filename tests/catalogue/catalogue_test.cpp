// Identity and catalogue as the host reads them: the fixed type numbers, the
// five length-prefixed identification strings and the catalogue text in the
// host's language, cut to the host's buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "catalogue/lock_holder.h"
#include "kit.h"
#include "texts/texts_source.h"

namespace {

const std::u16string kEnglish =
    u"PSelfs;IStandard;IVariable;IMains Transfo;IReverser Transfo;ITransfo;"
    u"IReverser Transfo with iron;ITransfo with iron;";
const std::u16string kFrench =
    u"PInductances;ISimple;IVariable;ITransfo Secteur;ITransfo Inverseur;ITransfo;"
    u"ITransfo Inverseur Fer;ITransfo Fer;";

// Fills the buffers before a call; a unit that still holds it afterwards counts as not written.
constexpr WxChar kUntouched = 0x5A5A;

TEST(Catalogue, TypeNumbersAreFixed) {
    kit::Library library;
    EXPECT_EQ(library.GetTypOp(), 2);
    // The four arguments must not affect the answer, so it is asked with zeros, with ones and with
    // all bits set.
    for (std::uint64_t any : {0ull, 1ull, ~0ull})
        EXPECT_EQ(library.RInCompo(any, any, any, any), 10);
}

struct IdentityCase {
    const char* what;
    std::int32_t largest[5];  // Description, Author, Version, WebAddress, LibraryName
};

TEST(Catalogue, IdentityWritesLengthByteAndCharactersUpToTheLowByteOfEachLargestLength) {
    const std::string values[5] = {"Composant Inductance", WEXLON_AUTHOR, "V16.0",
                                   WEXLON_WEB_ADDRESS, "Wexlon"};
    // Only the low byte of a largest length counts. In the row "261 is 5", 261 is 0x105 and leaves
    // "Compo"; 0x1FF leaves 255, so the version stays whole; 0x10004 leaves 4 characters of the
    // web address.
    const std::vector<IdentityCase> cases = {
        {"as the listing asks", {255, 255, 255, 255, 255}},
        {"a short description", {9, 255, 255, 255, 255}},
        {"256 keeps only its low byte, 0", {256, 256, 256, 256, 256}},
        {"nothing asked for", {0, 0, 0, 0, 0}},
        {"-1 is 255", {-1, -1, -1, -1, -1}},
        {"261 is 5", {261, 3, 0x1FF, 0x10004, 2}},
        {"exactly the lengths",
         {20, static_cast<std::int32_t>(values[1].size()), 5,
          static_cast<std::int32_t>(values[3].size()), 6}},
    };
    kit::Library library;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each string ends at a guard page right after the room its largest
        // length promises, so a write beyond it faults.
        std::vector<std::unique_ptr<kit::GuardedBuffer<std::uint8_t>>> strings;
        // One byte for the count plus the low byte's worth of characters: -1 gives 256 bytes,
        // while 256 gives a single byte, in which only a count of 0 fits.
        for (std::int32_t largest : c.largest)
            strings.push_back(std::make_unique<kit::GuardedBuffer<std::uint8_t>>(
                1 + static_cast<std::uint8_t>(largest)));
        EXPECT_TRUE(kit::returns_normally([&] {
            library.Identity(strings[0]->data(), c.largest[0], strings[1]->data(), c.largest[1],
                             strings[2]->data(), c.largest[2], strings[3]->data(), c.largest[3],
                             strings[4]->data(), c.largest[4]);
        }));
        for (int i = 0; i < 5; ++i) {
            const std::size_t room = static_cast<std::uint8_t>(c.largest[i]);
            const std::string expected = values[i].substr(0, room);
            const auto& s = *strings[static_cast<std::size_t>(i)];
            // An assertion that stops the test, because the comparisons after it take the string's
            // extent from this count.
            ASSERT_EQ(s[0], expected.size()) << "string " << i;
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.data() + 1), expected.size()),
                      expected);
            // The rest of the room must keep its pattern: the library neither pads a string nor
            // ends it with a NUL. "V16.0" in a room of 255 fills bytes 0 to 5 and leaves 6 to 255
            // alone.
            for (std::size_t k = 1 + expected.size(); k < s.size(); ++k)
                EXPECT_EQ(s[k], kit::kPattern) << "string " << i << " byte " << k;
        }
    }
}

TEST(Catalogue, IdentityValuesAreTheBuildSettingsInAscii) {
    kit::Library library;
    std::uint8_t s[5][256];
    library.Identity(s[0], 255, s[1], 255, s[2], 255, s[3], 255, s[4], 255);
    // The length comes from byte 0 alone; the arrays start uninitialised and nothing marks the end
    // of the characters.
    auto text = [&](int i) { return std::string(reinterpret_cast<char*>(s[i] + 1), s[i][0]); };
    EXPECT_EQ(text(0), "Composant Inductance");
    EXPECT_EQ(text(1), WEXLON_AUTHOR);
    EXPECT_EQ(text(2), "V16.0");
    EXPECT_EQ(text(3), WEXLON_WEB_ADDRESS);
    EXPECT_EQ(text(4), "Wexlon");
    for (int i = 0; i < 5; ++i)
        for (char ch : text(i)) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "string " << i;
}

// The capacity counts units and includes the NUL, so an expected text is at most capacity - 1
// units long: 50 leaves 49, which ends in "IRevers".
struct CatalogueCase {
    const char* what;
    std::uint16_t language;
    std::int32_t capacity;
    std::u16string expected;  // the text before the NUL
};

// Supplies the expected text for the languages that have no literal here, from the texts source
// and not from the library under test.
std::u16string source(std::uint16_t language) { return texts_source::catalogue(language); }

TEST(Catalogue, GetCompoWritesTheCatalogueCutToTheCapacity) {
    const std::vector<CatalogueCase> cases = {
        {"English, just room", 9, 117, kEnglish},
        {"English, one unit short", 9, 116, kEnglish.substr(0, 115)},
        {"English cut within an entry", 9, 50,
         u"PSelfs;IStandard;IVariable;IMains Transfo;IRevers"},
        {"only the NUL", 9, 1, u""},
        {"English, the category and the marker", 9, 9, u"PSelfs;I"},
        {"a large buffer", 9, 4000, kEnglish},
        {"French", 12, 113, kFrench},
        {"French cut", 12, 14, u"PInductances;"},
        {"Arabic", 1, 200, source(1)},
        {"Arabic cut", 1, 8, source(1).substr(0, 7)},
        {"Chinese", 4, 46, source(4)},
        {"Chinese cut inside the category", 4, 3, u"P\u96fb"},
        {"Russian, the longest, just room", 25, 164, source(25)},
        {"Russian, one unit short", 25, 163, source(25).substr(0, 162)},
        {"Hindi", 57, 300, source(57)},
        {"Hebrew", 13, 300, source(13)},
        {"Japanese", 17, 300, source(17)},
        {"a full language identifier is English", 1036, 117, kEnglish},
    };
    // The capacities in the table are derived from these lengths, each plus one for the NUL: 117,
    // 113 and 164. When a text changes, these checks show that the rows need new numbers. The two
    // comparisons with the literals also tie the texts source to a known text.
    EXPECT_EQ(kEnglish.size(), 116u);
    EXPECT_EQ(kFrench.size(), 112u);
    EXPECT_EQ(source(9), kEnglish);
    EXPECT_EQ(source(12), kFrench);
    EXPECT_EQ(source(25).size(), 163u);

    kit::Library library;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer is exactly Capacity units long, ending at a guard page,
        // and one more patterned buffer checks the units after the NUL.
        kit::GuardedBuffer<WxChar> exact(static_cast<std::size_t>(c.capacity), 0x5A);
        EXPECT_TRUE(kit::returns_normally(
            [&] { library.GetCompo(exact.data(), c.capacity, c.language, 0); }));
        EXPECT_EQ(std::u16string(exact.data()), c.expected);

        std::vector<WxChar> roomy(static_cast<std::size_t>(c.capacity) + 8, kUntouched);
        // The same case with another last argument, 0xFFFF in place of 0, must give the same text.
        library.GetCompo(roomy.data(), c.capacity, c.language, 0xFFFF);
        ASSERT_EQ(std::u16string(roomy.data()), c.expected);
        // Starts one past the NUL. For the cut at 50 the NUL is unit 49, so this covers the eight
        // spare units from 50 to 57; for the capacity of 4000 it also shows that the unused room
        // is not cleared.
        for (std::size_t i = c.expected.size() + 1; i < roomy.size(); ++i)
            EXPECT_EQ(roomy[i], kUntouched) << "unit " << i;
    }
}

TEST(Catalogue, GetCompoFailsForNoCapacityWritingNothingAndLeavesTheLockFree) {
    kit::Library library;
    // None of these capacities has room even for the NUL, so the call must raise the failure and
    // not return an empty text.
    for (std::int32_t capacity : {0, -1, INT_MIN}) {
        SCOPED_TRACE(capacity);
        std::vector<WxChar> buffer(8, kUntouched);
        const kit::Caught caught =
            kit::call_guarded([&] { library.GetCompo(buffer.data(), capacity, 12, 0); });
        EXPECT_EQ(caught.outcome, kit::Outcome::Raised) << kit::outcome_name(caught.outcome);
        EXPECT_EQ(caught.code, WX_FAILURE_CODE);
        EXPECT_EQ(buffer, std::vector<WxChar>(8, kUntouched));
        // Has to run on another thread: the lock is re-entrant, so a further call from this thread
        // would succeed even if the failed one had kept the lock.
        EXPECT_TRUE(kit::finishes_on_other_thread([&library] {
            std::vector<WxChar> other(200);
            library.GetCompo(other.data(), 200, 9, 0);
        }));
    }
}

TEST(Catalogue, GetCompoWaitsForTheLibraryLock) {
    kit::Library library;
    lock_holder::LockHolder holder(library);
    std::vector<WxChar> buffer(200, kUntouched);
    const bool finished =
        holder.blocks_until_released([&] { library.GetCompo(buffer.data(), 200, 12, 0); });
    // The call must get through once the lock is free, and the text is compared only after that.
    // French needs 113 units, so 200 leave it uncut.
    EXPECT_TRUE(finished);
    EXPECT_EQ(std::u16string(buffer.data()), kFrench);
}

}  // namespace
