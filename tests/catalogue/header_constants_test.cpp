// The header's capacities and counts against the texts the library gives in
// every language: a host that sizes its buffers by them never gets a text
// cut short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit.h"
#include "texts/texts_source.h"

namespace {

// Far more room than a text should need, so that the measured length is the text's own and not
// that of a cut.
constexpr std::int32_t kRoomy = 100000;

std::size_t length(const std::vector<WxChar>& text) {
    return std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(text.data()));
}

TEST(HeaderConstants, CapacitiesHoldEveryTextAndCountsMatchInEveryLanguage) {
    kit::Library library;
    // One buffer serves all the calls; what a longer text left behind does no harm, as the length
    // ends at the newest NUL.
    std::vector<WxChar> text(kRoomy);
    for (std::uint16_t language : texts_source::kLanguages) {
        SCOPED_TRACE("language " + std::to_string(language));
        library.GetCompo(text.data(), kRoomy, language, 0);
        EXPECT_LE(length(text) + 1, static_cast<std::size_t>(WX_CATALOGUE_CAPACITY));
        std::size_t entries = 0;
        // Each entry ends in ";", so the semicolons count the entries, the category included: 8 in
        // English.
        for (std::size_t u = 0; u < length(text); ++u) entries += text[u] == u';';
        EXPECT_EQ(entries, WX_CATALOGUE_ENTRIES);

        for (std::int32_t kind = 0; kind < static_cast<std::int32_t>(WX_KIND_COUNT); ++kind) {
            library.GetValCompo(text.data(), kRoomy, kind, language);
            EXPECT_LE(length(text) + 1, static_cast<std::size_t>(WX_SHEET_CAPACITY)) << kind;
            std::size_t fields = 0;
            for (std::size_t u = 0; u < length(text); ++u) fields += text[u] == u';';
            // Three fields per parameter, each closed by ";": a kind with four parameters must
            // show 12.
            EXPECT_EQ(fields, 3u * WX_PARAMETER_COUNT(kind)) << kind;
        }

        double heading = 0, second = 0;
        // Goes one line past the listing on purpose: only that call may set the end flag, and its
        // text is not measured.
        for (std::int32_t line = 0; line <= WX_LISTING_LINES; ++line) {
            // Neither 0 nor 1, so a call that leaves the flag unwritten fails the check.
            std::uint8_t end = 0xA5;
            library.PrintCompo(0, text.data(), kRoomy, line, language, 0, &heading, &second, &end);
            EXPECT_EQ(end, line == WX_LISTING_LINES ? 1 : 0) << line;
            if (line < WX_LISTING_LINES) {
                EXPECT_LE(length(text) + 1, static_cast<std::size_t>(WX_LISTING_LINE_CAPACITY));
            }
        }
    }
}

}  // namespace
