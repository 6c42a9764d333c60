// The library's identity and its catalogue: the category of inductances and
// its seven component kinds, shared by GetCompo, Identity and the printed
// listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace wx {

// Catalogue texts: 0 is the category ("P" marker), 1 to 7 the kinds 0 to 6
// ("I" marker), each ending with ";".
inline constexpr std::uint16_t kCategoryText = 0;
inline constexpr std::uint16_t kLastKindText = 7;

// The eight catalogue entries in ActiveLanguage, one after the other with no
// separator but their own ";"; a missing text adds nothing.
std::u16string catalogue_text();

// The five identification strings, in the order Identity hands them out.
enum class IdentityField : std::size_t { Description, Author, Version, WebAddress, LibraryName };
inline constexpr std::size_t kIdentityFields = 5;

// ASCII, at most 255 characters each.
std::string_view identity_value(IdentityField field);

// A length-prefixed 8-bit string: the length byte, then the characters, no
// NUL. Only the low byte of largest counts; out must hold that many
// characters after the length byte. Nothing beyond them is touched.
void write_short_string(std::uint8_t* out, std::int32_t largest, std::string_view value);

}  // namespace wx
