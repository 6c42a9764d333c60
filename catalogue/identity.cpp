// GetTypOp, RInCompo and Identity: the fixed numbers that classify the
// library for the host, and its five identification strings. None of them
// takes the lock or a language, and none can fail.
#include <array>
#include <cstring>

#include "catalogue/catalogue.h"
#include "frame/export_shell.h"
#include "frame/failure.h"
#include "wexlon.h"

#if !defined(WEXLON_AUTHOR) || !defined(WEXLON_WEB_ADDRESS)
#error "the author and web address come from the build settings"
#endif

namespace wx {

namespace {

// Indexed by IdentityField. The author and the web address are build
// settings; nothing is read at run time.
constexpr std::array<std::string_view, kIdentityFields> kIdentity = {
    "Composant Inductance", WEXLON_AUTHOR, "V16.0", WEXLON_WEB_ADDRESS, "Wexlon",
};

static_assert(kIdentity[1].size() <= 255 && kIdentity[3].size() <= 255,
              "a length-prefixed string holds at most 255 characters");

}  // namespace

std::string_view identity_value(IdentityField field) {
    return kIdentity[static_cast<std::size_t>(field)];
}

void write_short_string(std::uint8_t* out, std::int32_t largest, std::string_view value) {
    const std::size_t room = static_cast<std::uint8_t>(largest);
    const std::size_t length = value.size() < room ? value.size() : room;
    out[0] = static_cast<std::uint8_t>(length);
    std::memcpy(out + 1, value.data(), length);
}

}  // namespace wx

WX_API uint16_t GetTypOp(void) { return 2; }

WX_API int32_t RInCompo(uint64_t, uint64_t, uint64_t, uint64_t) { return 10; }

WX_API void Identity(uint8_t* Description, int32_t DescriptionMax, uint8_t* Author,
                     int32_t AuthorMax, uint8_t* Version, int32_t VersionMax, uint8_t* WebAddress,
                     int32_t WebAddressMax, uint8_t* LibraryName, int32_t LibraryNameMax) {
    using wx::IdentityField;
    const struct {
        uint8_t* out;
        int32_t largest;
        IdentityField field;
    } strings[] = {
        {Description, DescriptionMax, IdentityField::Description},
        {Author, AuthorMax, IdentityField::Author},
        {Version, VersionMax, IdentityField::Version},
        {WebAddress, WebAddressMax, IdentityField::WebAddress},
        {LibraryName, LibraryNameMax, IdentityField::LibraryName},
    };
    wx::unlocked([&] {
        // Nothing is written unless every buffer can take its text.
        for (const auto& s : strings) wx::require_address(s.out);
        for (const auto& s : strings)
            wx::write_short_string(s.out, s.largest, wx::identity_value(s.field));
    });
}
