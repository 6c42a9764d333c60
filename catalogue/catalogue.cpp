// GetCompo: the catalogue of the inductance category in the host's language.
#include "catalogue/catalogue.h"

#include "frame/export_shell.h"
#include "frame/failure.h"
#include "frame/state.h"
#include "frame/text_writer.h"
#include "frame/texts.h"
#include "wexlon.h"

namespace wx {

std::u16string catalogue_text() {
    std::u16string text;
    for (std::uint16_t n = kCategoryText; n <= kLastKindText; ++n) text += local_text(n);
    return text;
}

namespace {

// The text is cut wherever the capacity ends, within an entry if need be.
// The entries go straight from the string table into the host's buffer: a
// host that unwinds from a fault in that buffer runs no destructor of ours,
// so nothing may be held on the heap while it is written.
void write_catalogue(WxChar* catalogue, std::int32_t capacity) {
    require(capacity > 0);
    BoundedText out(catalogue, capacity);
    for (std::uint16_t n = kCategoryText; n <= kLastKindText; ++n) out.append(local_text(n));
}

}  // namespace

}  // namespace wx

WX_API void GetCompo(WxChar* Catalogue, int32_t Capacity, uint16_t Language, uint16_t) {
    wx::locked([&] {
        wx::state::store_language(Language);
        wx::write_catalogue(Catalogue, Capacity);
    });
}
