// Localized texts: text n of the active language is the library's own
// string resource language * 1000 + n, fetched anew at every call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace wx {

// The library's thirteen languages, by primary language number.
bool is_library_language(std::uint16_t language);

// Text n in ActiveLanguage; a language outside the thirteen is first
// replaced by English (9) in ActiveLanguage itself. Empty when the number
// has no text (any number of 1000 or more included).
std::u16string_view local_text(std::uint16_t n);

// Whether the texts of ActiveLanguage separate words by blanks: all but
// Chinese and Japanese, whose texts join one another as they stand.
bool spaces_words();

// A unit of white space: a blank, a tab, a line break, a no-break or
// ideographic space.
bool is_white_space(char16_t unit);

// The default coupling factor "0%s98" formatted with the user's decimal
// separator: "0.98" or "0,98".
std::u16string coupling_default();
// The same with a separator the caller read once for its whole call.
std::u16string coupling_default(char16_t separator);

// Text n of language L is the string resource L * 1000 + n.
inline constexpr unsigned kTextsPerLanguage = 1000;
inline constexpr unsigned kCouplingDefaultId = 65199;

}  // namespace wx
