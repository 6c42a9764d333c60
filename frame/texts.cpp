/*
 * Fetches localized texts from the string resources and answers questions about words and blanks
 * in them. The language is shared state, read afresh by each lookup; local_text also replaces an
 * unsupported one there, so later readers see the fallback. The coupling default has one fixed
 * identifier and varies with the decimal separator, not the language.
 */
#include "frame/texts.h"

#include <algorithm>
#include <array>

#include "frame/state.h"
#include "platform/seam.h"

namespace wx {

namespace {

// Primary language numbers: Arabic, Chinese (traditional characters),
// German, English, Spanish, French, Hebrew, Italian, Japanese, Portuguese,
// Russian, Indonesian, Hindi.
constexpr std::array<std::uint16_t, 13> kLanguages = {1,  4,  7,  9,  10, 12, 13,
                                                      16, 17, 22, 25, 33, 57};
constexpr std::uint16_t kFallbackLanguage = 9;
constexpr std::uint16_t kChinese = 4, kJapanese = 17;

}  // namespace

bool is_library_language(std::uint16_t language) {
    return std::find(kLanguages.begin(), kLanguages.end(), language) != kLanguages.end();
}

std::u16string_view local_text(std::uint16_t n) {
    std::uint16_t language = state::active_language.load();
    if (!is_library_language(language)) {
        language = kFallbackLanguage;
        state::active_language.store(language);
    }
    // Numbers of 1000 and more have no text: language * 1000 + n would land
    // in the next language's identifiers.
    if (n >= kTextsPerLanguage) return {};
    // English text 5 is 9 * 1000 + 5 = 9005; the highest identifier reachable is 57999, below
    // kCouplingDefaultId.
    return platform::load_string(static_cast<unsigned>(language) * kTextsPerLanguage + n);
}

// An unsupported language that local_text has not yet replaced gives true, as the English fallback
// would.
bool spaces_words() {
    const std::uint16_t language = state::active_language.load();
    return language != kChinese && language != kJapanese;
}

// The default branch covers U+2000 to U+200A; the zero-width space U+200B is not counted.
bool is_white_space(char16_t unit) {
    switch (unit) {
        case u' ':
        case u'\t':
        case u'\n':
        case u'\r':
        case u'\u00A0':
        case u'\u1680':
        case u'\u2028':
        case u'\u2029':
        case u'\u202F':
        case u'\u205F':
        case u'\u3000':
            return true;
        default:
            return unit >= u'\u2000' && unit <= u'\u200A';
    }
}

std::u16string coupling_default() { return coupling_default(platform::decimal_separator()); }

std::u16string coupling_default(char16_t separator) {
    const std::u16string_view format = platform::load_string(kCouplingDefaultId);
    const std::size_t at = format.find(u"%s");
    // Without a "%s", at is npos: substr takes the whole format and the separator goes unused.
    std::u16string text(format.substr(0, at));
    if (at != std::u16string_view::npos) {
        text += separator;
        text += format.substr(at + 2);
    }
    return text;
}

}  // namespace wx
