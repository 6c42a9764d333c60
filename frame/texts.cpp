#include "frame/texts.h"

#include "frame/state.h"
#include "platform/seam.h"

namespace wx {

bool is_library_language(std::uint16_t language) {
    switch (language) {
        case 1:
        case 4:
        case 7:
        case 9:
        case 10:
        case 12:
        case 13:
        case 16:
        case 17:
        case 22:
        case 25:
        case 33:
        case 57:
            return true;
        default:
            return false;
    }
}

std::u16string_view local_text(std::uint16_t n) {
    std::uint16_t language = state::active_language.load();
    if (!is_library_language(language)) {
        language = 9;
        state::active_language.store(language);
    }
    // Numbers of 1000 and more have no text: language * 1000 + n would land
    // in the next language's identifiers.
    if (n >= kTextsPerLanguage) return {};
    return platform::load_string(static_cast<unsigned>(language) * kTextsPerLanguage + n);
}

std::u16string coupling_default() {
    const std::u16string_view format = platform::load_string(kCouplingDefaultId);
    const std::size_t at = format.find(u"%s");
    std::u16string text(format.substr(0, at));
    if (at != std::u16string_view::npos) {
        text += platform::decimal_separator();
        text += format.substr(at + 2);
    }
    return text;
}

}  // namespace wx
