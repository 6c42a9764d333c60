// Library-wide state. Some exports read it without the lock, so every field
// is atomic; all start at zero when the library is loaded.
#pragma once

#include <atomic>
#include <cstdint>

#include "wexlon.h"

namespace wx::state {

extern std::atomic<WxHandle> host_window;
extern std::atomic<std::uint16_t> active_language;
extern std::atomic<WxHandle> value_library;
// The host's application window: anything the library might show would be
// owned by it. The library shows nothing.
extern std::atomic<WxHandle> app_handle;

// Every export stores its caller's language, CalCompo at every step of the
// host's solver. A release store is enough: the readers take no lock and
// need only see the latest language, never an order with other stores; a
// sequentially consistent store would cost a full fence (an exchange) at
// every call.
inline void store_language(std::uint16_t language) {
    active_language.store(language, std::memory_order_release);
}

}  // namespace wx::state
