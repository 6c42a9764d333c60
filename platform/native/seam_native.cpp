// The platform seam on Linux, for the sanitizer and fuzzing builds: a
// recursive lock like the critical section, the host window channel as a
// callback, the string table compiled in from the same texts source, named
// bitmaps as tokens, a table of loaded modules' exports, a settable decimal
// separator, code page 1252 and a failure that lands where the host armed it.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/native/native_host.h"
#include "platform/seam.h"

namespace wx::strings {
struct Entry {
    unsigned id;
    const char16_t* text;
};
extern const Entry kTable[];
extern const std::size_t kTableSize;
}  // namespace wx::strings

namespace wx::platform {

namespace {

// A critical section: re-entrant on its owning thread.
class RecursiveLock {
public:
    void enter() {
        const std::thread::id me = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == me) {
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
    }
    void leave() {
        if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id()) std::abort();
        if (--depth_ != 0) return;
        owner_.store(std::thread::id{}, std::memory_order_relaxed);
        mutex_.unlock();
    }
    bool free() const { return owner_.load() == std::thread::id{}; }

private:
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0;
};

RecursiveLock library_lock;

std::atomic<native::MessageHandler> message_handler{nullptr};
std::atomic<char16_t> separator{u'.'};

std::shared_mutex procs_mutex;
std::map<std::pair<WxHandle, std::string>, void*> procs;

thread_local std::jmp_buf* failure_landing = nullptr;

// The eight pictures "IMAG1" to "IMAG8"; a handle is the address of its
// token, and a token is live between its load and its delete.
constexpr int kPictures = 8;
std::atomic<int> picture_loads[kPictures] = {};
const char picture_tokens[kPictures] = {};

// Code page 1252 where it differs from Latin-1; the five undefined bytes map
// to the same code point, as the system's conversion does.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

void lock_enter() noexcept { library_lock.enter(); }
void lock_leave() noexcept { library_lock.leave(); }

void run_locked(void (*body)(void*) noexcept, void* context) noexcept {
    library_lock.enter();
    body(context);
    library_lock.leave();
}

std::uintptr_t send_message(WxHandle window, unsigned message, std::uintptr_t wparam,
                            std::intptr_t lparam) noexcept {
    const native::MessageHandler handler = message_handler.load();
    return handler == nullptr ? 0 : handler(window, message, wparam, lparam);
}

std::u16string_view load_string(unsigned id) noexcept {
    const strings::Entry* begin = strings::kTable;
    const strings::Entry* end = strings::kTable + strings::kTableSize;
    const strings::Entry* found = std::lower_bound(
        begin, end, id, [](const strings::Entry& e, unsigned wanted) { return e.id < wanted; });
    if (found == end || found->id != id) return {};
    return found->text;
}

WxHandle load_bitmap(const char16_t* name) noexcept {
    const std::u16string_view text(name);
    if (text.size() != 5 || text.substr(0, 4) != u"IMAG" || text[4] < u'1' ||
        text[4] >= u'1' + kPictures)
        return nullptr;
    const int n = text[4] - u'1';
    picture_loads[n].fetch_add(1);
    return const_cast<char*>(&picture_tokens[n]);
}

void delete_object(WxHandle object) noexcept {
    for (int n = 0; n < kPictures; ++n)
        if (object == &picture_tokens[n]) picture_loads[n].fetch_sub(1);
}

void* find_proc(WxHandle module, const char* name) noexcept {
    if (module == nullptr) return nullptr;
    const std::shared_lock<std::shared_mutex> hold(procs_mutex);
    const auto found = procs.find({module, name});
    return found == procs.end() ? nullptr : found->second;
}

char16_t decimal_separator() noexcept { return separator.load(); }

std::size_t widen_ansi(const char* text, std::size_t length, char16_t* out,
                       std::size_t capacity) noexcept {
    const std::size_t n = std::min(length, capacity);
    for (std::size_t i = 0; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        out[i] = byte >= 0x80 && byte < 0xA0 ? k1252High[byte - 0x80] : char16_t{byte};
    }
    return n;
}

void raise_failure() noexcept {
    std::jmp_buf* landing = failure_landing;
    if (landing == nullptr) std::abort();
    failure_landing = nullptr;
    std::longjmp(*landing, 1);
}

}  // namespace wx::platform

namespace wx::native {

void set_message_handler(MessageHandler handler) noexcept { platform::message_handler = handler; }

void set_decimal_separator(char16_t separator) noexcept { platform::separator = separator; }
char16_t current_decimal_separator() noexcept { return platform::separator.load(); }

void register_proc(WxHandle module, const char* name, void* proc) noexcept {
    const std::unique_lock<std::shared_mutex> hold(platform::procs_mutex);
    platform::procs[{module, name}] = proc;
}

void arm_failure_landing(std::jmp_buf* landing) noexcept { platform::failure_landing = landing; }

bool lock_is_free() noexcept { return platform::library_lock.free(); }

bool is_live_bitmap(WxHandle bitmap) noexcept {
    for (int n = 0; n < platform::kPictures; ++n)
        if (bitmap == &platform::picture_tokens[n]) return platform::picture_loads[n].load() > 0;
    return false;
}

}  // namespace wx::native
