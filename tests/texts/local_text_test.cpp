// LocalText as the host meets it, through the catalogue: each call fetches
// in the language just stored, English standing in for any language the
// library does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit.h"
#include "texts/texts_source.h"

namespace {

using texts_source::kLanguages;

std::u16string catalogue_of(kit::Library& library, std::uint16_t language) {
    std::vector<WxChar> buffer(400, 0x5A5A);
    library.GetCompo(buffer.data(), static_cast<std::int32_t>(buffer.size()), language, 0);
    return std::u16string(buffer.data());
}

TEST(LocalText, CatalogueTextsOfEveryLanguageReachTheHost) {
    kit::Library library;
    // Alternating with English shows that each call fetches in the language
    // just stored, with nothing kept from the call before.
    for (auto language : kLanguages) {
        SCOPED_TRACE(testing::Message() << "language " << language);
        EXPECT_EQ(catalogue_of(library, language), texts_source::catalogue(language));
        EXPECT_EQ(catalogue_of(library, 9), texts_source::catalogue(9));
    }
}

TEST(LocalText, LanguagesOutsideTheThirteenFallBackToEnglish) {
    kit::Library library;
    const std::u16string english = texts_source::catalogue(9);
    // 0 first, on a freshly loaded library: nothing stored yet; 1036 and 1033: full language
    // identifiers instead of primary numbers; the others are languages without texts.
    for (std::uint16_t language : {0, 2, 3, 8, 11, 56, 58, 1033, 1036, 9000, 65535}) {
        SCOPED_TRACE(testing::Message() << "language " << language);
        EXPECT_EQ(catalogue_of(library, language), english);
    }
}

}  // namespace
