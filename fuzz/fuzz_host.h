// What every fuzz target shares: the library connected once to the linked-in
// value library, host arrays allocated to the exact byte so that the address
// sanitizer sees any access beyond them, a call that tells the library's
// failure from a return, and the checks that hold after every call.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit.h"
#include "platform/native/native_host.h"
#include "wexlon.h"

namespace fuzz {

// A finding: the fuzzer keeps the input that led here.
[[noreturn]] inline void finding(const char* what) {
    std::fprintf(stderr, "finding: %s\n", what);
    std::abort();
}

inline void expect(bool holds, const char* what) {
    if (!holds) finding(what);
}

// The library as the host connects it, once for the process.
inline kit::Library& library() {
    static kit::Library* library = [] {
        auto* lib = new kit::Library;
        static kit::CountedArray<HostModuleEntry> modules(1);
        modules[0] = kit::module_entry(u"valconv.dll",
                                       reinterpret_cast<std::uint64_t>(kit::value_library()));
        lib->PElectro(nullptr, nullptr, 9, modules.ref());
        return lib;
    }();
    return *library;
}

// Runs one export call: true when it raised the library's failure, false
// when it returned. The lock must be free either way.
template <class Call>
__attribute__((noinline)) bool raises(Call&& call) {
    std::jmp_buf landing;
    volatile bool raised = false;
    if (setjmp(landing) == 0) {
        wx::native::arm_failure_landing(&landing);
        call();
        wx::native::arm_failure_landing(nullptr);
    } else {
        raised = true;
    }
    expect(wx::native::lock_is_free(), "the library lock is held after the call");
    return raised;
}

// A counted array of exactly `count` elements after its 16-byte header,
// nothing more; the header may claim fewer (or a negative count).
template <class T>
class ExactArray {
public:
    ExactArray(std::size_t count, std::int64_t claimed) : count_(count) {
        block_ =
            static_cast<unsigned char*>(std::malloc(sizeof(WxArrayHeader) + count * sizeof(T)));
        std::memset(block_, 0xA5, sizeof(WxArrayHeader) + count * sizeof(T));
        header()->RefCount = 1;
        header()->Count = claimed;
        first_ = count == 0 && claimed == 0 ? nullptr : reinterpret_cast<T*>(block_ + 16);
    }
    ~ExactArray() { std::free(block_); }
    ExactArray(const ExactArray&) = delete;
    ExactArray& operator=(const ExactArray&) = delete;

    T* const* ref() const { return &first_; }
    T* data() const { return reinterpret_cast<T*>(block_ + 16); }
    T& operator[](std::size_t i) const { return data()[i]; }
    std::size_t size() const { return count_; }
    WxArrayHeader* header() const { return reinterpret_cast<WxArrayHeader*>(block_); }
    // Every byte, header included, for a before-and-after comparison.
    std::string bytes() const {
        return std::string(reinterpret_cast<const char*>(block_),
                           sizeof(WxArrayHeader) + count_ * sizeof(T));
    }
    void make_null() { first_ = nullptr; }

private:
    unsigned char* block_;
    std::size_t count_;
    T* first_;
};

// A count as a host might pass it: mostly honest, sometimes fewer, negative
// or absurd (the memory is never more than `count`).
inline std::int64_t claimed_count(FuzzedDataProvider& in, std::size_t count) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return -1;
        case 1:
            return INT64_MIN;
        case 2:
            return count == 0 ? 0 : in.ConsumeIntegralInRange<std::int64_t>(0, count);
        default:
            return static_cast<std::int64_t>(count);
    }
}

// A capacity from -1 upward, sometimes far beyond the usual.
inline std::int32_t capacity(FuzzedDataProvider& in, std::int32_t usual) {
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return -1;
        case 1:
            return 0;
        case 2:
            return in.ConsumeIntegral<std::int32_t>() | INT32_MIN;  // negative
        default:
            return in.ConsumeIntegralInRange<std::int32_t>(1, usual);
    }
}

// UTF-16 units for a text: ASCII-heavy so that numbers and suffixes appear.
inline std::u16string units(FuzzedDataProvider& in, std::size_t most) {
    std::u16string text;
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, most);
    for (std::size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        const std::uint8_t b = in.ConsumeIntegral<std::uint8_t>();
        text += b < 0xF0 ? static_cast<char16_t>(b & 0x7F)
                         : static_cast<char16_t>(in.ConsumeIntegral<std::uint16_t>());
    }
    return text;
}

inline std::uint16_t language(FuzzedDataProvider& in) {
    static const std::uint16_t kInPlay[] = {1, 4, 7, 9, 10, 12, 13, 16, 17, 22, 25, 33, 57};
    return in.ConsumeBool() ? kInPlay[in.ConsumeIntegralInRange<int>(0, 12)]
                            : in.ConsumeIntegral<std::uint16_t>();
}

inline void separator(FuzzedDataProvider& in) {
    wx::native::set_decimal_separator(in.ConsumeBool() ? u',' : u'.');
}

// A text a call wrote into a buffer of `capacity` units: NUL-terminated
// within them.
inline std::u16string written_text(const WxChar* buffer, std::int32_t capacity) {
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(capacity) && buffer[n] != 0) ++n;
    expect(n < static_cast<std::size_t>(capacity), "a text without its NUL within the capacity");
    return {buffer, n};
}

// The host window as the reports meet it: answers the buffer request with a
// buffer of exactly 10000 units (so that the address sanitizer sees a text
// beyond it), with 0, or with an address below 64 KiB, and records every
// message and the text it was handed.
class ReportWindow {
public:
    enum class Answer { Buffer, None, Low };

    static ReportWindow& instance() {
        static ReportWindow* window = [] {
            auto* w = new ReportWindow;
            wx::native::set_message_handler(&ReportWindow::handle_message);
            return w;
        }();
        return *window;
    }

    WxHandle handle() { return this; }

    void reset(Answer answer) {
        answer_ = answer;
        messages_.clear();
        text_.clear();
    }

    // One report numbered `number` went the whole way, or as far as the
    // answer let it: 0 expects no message at all. A buffer below 64 KiB
    // must have raised the failure.
    void expect_report(int number, bool raised) const {
        if (number == 0) {
            expect(messages_.empty(), "a report was sent where none is due");
            return;
        }
        expect(!messages_.empty() && messages_[0] == WX_MSG_GET_BUFFER,
               "a due report did not ask for the buffer");
        if (answer_ != Answer::Buffer) {
            expect(messages_.size() == 1, "a report went on without a buffer");
            expect(raised == (answer_ == Answer::Low), "a buffer below 64 KiB did not fail");
            return;
        }
        expect(messages_.size() == 3 && messages_[1] == WX_MSG_TEXT &&
                   messages_[2] == WX_MSG_RETURN_BUFFER,
               "the report is not the sequence buffer, text, return");
        const std::u16string prefix = u"0101;Wexlon.dll; ";
        const std::u16string suffix = u", error = " + std::u16string(1, u'0' + number);
        expect(text_.size() > prefix.size() + suffix.size() &&
                   text_.compare(0, prefix.size(), prefix) == 0 &&
                   text_.compare(text_.size() - suffix.size(), suffix.size(), suffix) == 0,
               "the report text is not the due one");
    }

private:
    static std::uintptr_t handle_message(WxHandle window, unsigned message, std::uintptr_t wparam,
                                         std::intptr_t) {
        ReportWindow& self = instance();
        if (window != self.handle()) return 0;
        self.messages_.push_back(message);
        switch (message) {
            case WX_MSG_GET_BUFFER:
                expect(wparam == WX_REPORT_BUFFER_UNITS,
                       "the buffer request is not for 10000 units");
                if (self.answer_ == Answer::None) return 0;
                if (self.answer_ == Answer::Low) return 0x100;
                std::fill(self.buffer_.begin(), self.buffer_.end(), 0x5A5A);
                return reinterpret_cast<std::uintptr_t>(self.buffer_.data());
            case WX_MSG_TEXT: {
                expect(wparam == reinterpret_cast<std::uintptr_t>(self.buffer_.data()),
                       "the text is not in the buffer handed out");
                self.text_ = written_text(self.buffer_.data(), WX_REPORT_BUFFER_UNITS);
                return 0;
            }
            case WX_MSG_RETURN_BUFFER:
                expect(wparam == reinterpret_cast<std::uintptr_t>(self.buffer_.data()),
                       "another buffer was given back");
                return 0;
            default:
                finding("the library sent a message that is not a report");
        }
    }

    Answer answer_ = Answer::Buffer;
    std::vector<unsigned> messages_;
    std::u16string text_;
    std::vector<WxChar> buffer_ = std::vector<WxChar>(WX_REPORT_BUFFER_UNITS);
};

inline ReportWindow::Answer any_answer(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:
            return ReportWindow::Answer::None;
        case 1:
            return ReportWindow::Answer::Low;
        default:
            return ReportWindow::Answer::Buffer;
    }
}

}  // namespace fuzz
