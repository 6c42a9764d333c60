// The pictures: ImagCompo for the catalogue, DonneCompo for a placed
// component, SupImage when the host gives a picture back. A picture is the
// library's bitmap resource "IMAG" followed by its number; the handle passes
// to the host.
#include <charconv>
#include <cstdint>

#include "catalogue/pins.h"
#include "frame/export_shell.h"
#include "frame/failure.h"
#include "platform/seam.h"

namespace wx {

namespace {

// Picture n (0 when the library has no picture of that number). A negative
// number keeps its minus sign in the name.
WxHandle load_picture(std::int32_t n) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    char16_t name[4 + sizeof digits + 1] = u"IMAG";
    char16_t* out = name + 4;
    for (const char* c = digits; c != end; ++c) *out++ = static_cast<char16_t>(*c);
    *out = 0;
    return platform::load_bitmap(name);
}

}  // namespace

}  // namespace wx

WX_API void ImagCompo(int32_t Index, WxHandle* Bitmap, uint16_t) {
    wx::unlocked([&] {
        // Catalogue entry 0, the category, has picture 1.
        int32_t number = 0;
        wx::require(!__builtin_add_overflow(Index, 1, &number));
        wx::require_address(Bitmap);
        *Bitmap = wx::load_picture(number);
    });
}

WX_API void DonneCompo(WxHandle* Bitmap, ComponentRecord* Component, uint8_t WithPins) {
    wx::locked([&] {
        wx::require_address(Bitmap);
        wx::require_address(Component);
        // Kind k is catalogue entry k + 1, after the category.
        *Bitmap = wx::load_picture(Component->Kind + 2);
        if (WithPins != 0) wx::place_pins(*Component);
    });
}

WX_API void SupImage(WxHandle* Bitmap) {
    wx::locked([&] {
        wx::require_address(Bitmap);
        wx::platform::delete_object(*Bitmap);
        *Bitmap = nullptr;
    });
}
