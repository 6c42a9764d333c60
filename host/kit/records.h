// Host records filled with a pattern, so that a test can prove which bytes
// a call changed, and module-list entries as the host builds them.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wexlon.h"

namespace kit {

inline constexpr unsigned char kPattern = 0xA5;

template <class T>
T patterned(unsigned char fill = kPattern) {
    T record;
    std::memset(static_cast<void*>(&record), fill, sizeof(T));
    return record;
}

// Byte offsets where two objects of the same type differ.
template <class T>
std::vector<std::size_t> changed_bytes(const T& before, const T& after) {
    std::vector<std::size_t> changed;
    const auto* a = reinterpret_cast<const unsigned char*>(&before);
    const auto* b = reinterpret_cast<const unsigned char*>(&after);
    for (std::size_t i = 0; i < sizeof(T); ++i)
        if (a[i] != b[i]) changed.push_back(i);
    return changed;
}

// Byte ranges [begin, end) a call may write.
using ByteRanges = std::vector<std::pair<std::size_t, std::size_t>>;

// The changed offsets that lie outside every allowed range.
template <class T>
std::vector<std::size_t> changed_outside(const T& before, const T& after,
                                         const ByteRanges& allowed) {
    std::vector<std::size_t> outside;
    for (std::size_t offset : changed_bytes(before, after)) {
        bool inside = false;
        for (const auto& [begin, end] : allowed)
            if (offset >= begin && offset < end) inside = true;
        if (!inside) outside.push_back(offset);
    }
    return outside;
}

// A module-list entry: the name NUL-terminated when shorter than its 17
// units, the other bytes patterned.
HostModuleEntry module_entry(std::u16string_view name, std::uint64_t handle,
                             std::uint16_t flags = 0);

// Copies a text into a fixed area, NUL-terminated when it is shorter.
template <std::size_t N>
void set_area_text(WxChar (&area)[N], std::u16string_view text) {
    std::size_t i = 0;
    for (; i < text.size() && i < N; ++i) area[i] = text[i];
    if (i < N) area[i] = 0;
}

// Converts between the library's UTF-16 and UTF-8 for messages.
std::string utf8(std::u16string_view text);
std::u16string utf16(std::string_view text);

}  // namespace kit
