// A real host window: a message-only window on a thread of its own that
// answers the library's three report messages as the host does, and records
// every message it receives and every report text.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "wexlon.h"

namespace kit {

struct ReceivedMessage {
    unsigned message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    WxHandle handle() const { return window_; }

    // Answers the buffer request with 0 instead of the buffer.
    void refuse_buffer(bool refuse);
    // Answers the buffer request with this address instead of the buffer (a
    // host's mistake: an address that is not a buffer).
    void answer_buffer_with(std::uintptr_t address);

    std::vector<ReceivedMessage> messages() const;
    std::vector<std::u16string> texts() const;
    // How many report texts arrived so far, without copying them or taking
    // the lock: a host asks after every library call.
    std::size_t text_count() const;
    void clear();

    // The host's report buffer of 10000 units.
    WxChar* buffer() { return buffer_.data(); }

    // The window procedure's work, on the window's thread.
    std::intptr_t handle_message(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

private:
    static unsigned long __stdcall thread_main(void* self);

    WxHandle window_ = nullptr;
    void* thread_ = nullptr;
    void* ready_ = nullptr;
    unsigned long thread_id_ = 0;
    mutable std::mutex mutex_;
    std::optional<std::uintptr_t> answer_;  // instead of the buffer
    std::vector<ReceivedMessage> messages_;
    std::vector<std::u16string> texts_;
    std::atomic<std::size_t> text_count_{0};
    std::vector<WxChar> buffer_ = std::vector<WxChar>(WX_REPORT_BUFFER_UNITS, 0);
};

}  // namespace kit
