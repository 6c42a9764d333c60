// The exports that write a text into the host's buffer cut to its capacity:
// a buffer of exactly the capacity, and the text must be the start of the
// whole text that a large buffer receives.
#pragma once

#include <functional>

#include "fuzz_host.h"

namespace fuzz {

// write(buffer, capacity) is one export call. Returns whether it raised.
inline bool check_cut_text(std::int32_t capacity,
                           const std::function<void(WxChar*, std::int32_t)>& write) {
    constexpr std::int32_t kWhole = 5000;
    std::vector<WxChar> whole(kWhole, 0x5A5A);
    const bool whole_raised = raises([&] { write(whole.data(), kWhole); });
    const std::size_t units = capacity > 0 ? static_cast<std::size_t>(capacity) : 1;
    std::vector<WxChar> buffer(units, 0x5A5A);
    const bool raised = raises([&] { write(buffer.data(), capacity); });
    if (raised || capacity <= 0) {
        for (WxChar unit : buffer) expect(unit == 0x5A5A, "a failed call wrote into the buffer");
        return raised;
    }
    expect(!whole_raised, "a call raised only because its buffer was large");
    const std::u16string text = written_text(buffer.data(), capacity);
    const std::u16string full = written_text(whole.data(), kWhole);
    expect(full.compare(0, text.size(), text) == 0, "the cut text is not the whole text's start");
    expect(text.size() == std::min<std::size_t>(full.size(), units - 1),
           "the text is cut shorter than the capacity allows");
    return raised;
}

}  // namespace fuzz
