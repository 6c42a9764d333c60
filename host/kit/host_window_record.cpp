// What the host window does with the library's messages, on whichever thread
// the window answers them: records each one and each report text, and hands
// out the report buffer.
#include "host_window.h"

namespace kit {

// Runs on the window's thread while other threads read the records, hence the lock. The message is
// recorded before it is answered, so a refused request shows up too.
std::intptr_t HostWindow::handle_message(unsigned message, std::uintptr_t wparam,
                                         std::intptr_t lparam) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({message, wparam, lparam});
    switch (message) {
        case WX_MSG_GET_BUFFER:
            // An answer_ holding 0 is a refusal; an empty one means the real buffer.
            if (answer_) return static_cast<std::intptr_t>(*answer_);
            // Refilling with nonzero units wipes the previous report, so old text or a stray zero
            // cannot pass for new output. The size stays the same, so the buffer keeps its
            // address.
            buffer_.assign(WX_REPORT_BUFFER_UNITS, 0x5A5A);
            return reinterpret_cast<std::intptr_t>(buffer_.data());
        case WX_MSG_TEXT: {
            const auto* text = reinterpret_cast<const WxChar*>(wparam);
            // Copies up to the first zero unit, so the sender may reuse its buffer afterwards.
            texts_.emplace_back(text);
            text_count_.store(texts_.size(), std::memory_order_release);
            return 0;
        }
        default:
            return 0;
    }
}

void HostWindow::refuse_buffer(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = refuse ? std::optional<std::uintptr_t>(0) : std::nullopt;
}

void HostWindow::answer_buffer_with(std::uintptr_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = address;
}

std::vector<ReceivedMessage> HostWindow::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::u16string> HostWindow::texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

std::size_t HostWindow::text_count() const { return text_count_.load(std::memory_order_acquire); }

// Clears the records but leaves answer_ as it was set.
void HostWindow::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    texts_.clear();
    text_count_.store(0, std::memory_order_release);
}

}  // namespace kit
