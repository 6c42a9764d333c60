// The text helpers of the floors and of the reports.
#include <algorithm>
#include <cstring>

#include "cases.h"

namespace bench {

std::u16string text_of(const WxChar* text) {
    std::u16string out;
    while (*text != 0) out += *text++;
    return out;
}

void copy_text(std::u16string_view text, WxChar* out, std::int32_t capacity) {
    const std::size_t units = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(out, text.data(), units * sizeof(WxChar));
    out[units] = 0;
}

std::string quoted(std::u16string_view text) {
    std::string out = "\"";
    out.append(kit::utf8(text)).append("\"");
    return out;
}

}  // namespace bench
