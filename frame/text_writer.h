// Writes text into a host buffer whose capacity counts the terminating NUL:
// the text never grows beyond capacity - 1 units, a NUL always follows it,
// and whatever does not fit is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "frame/failure.h"
#include "wexlon.h"

namespace wx {

class BoundedText {
public:
    // capacity must be at least 1; the buffer's content is replaced.
    BoundedText(WxChar* buffer, std::int32_t capacity)
        : buffer_(buffer), limit_(static_cast<std::size_t>(capacity) - 1) {
        require_address(buffer_);
        buffer_[0] = 0;
    }

    void append(std::u16string_view text) {
        const std::size_t room = limit_ - length_;
        const std::size_t take = text.size() < room ? text.size() : room;
        for (std::size_t i = 0; i < take; ++i) buffer_[length_ + i] = text[i];
        length_ += take;
        buffer_[length_] = 0;
    }

    void append(char16_t unit) { append(std::u16string_view(&unit, 1)); }

private:
    WxChar* buffer_;
    std::size_t limit_;
    std::size_t length_ = 0;
};

}  // namespace wx
