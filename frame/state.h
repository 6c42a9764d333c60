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

inline void store_language(std::uint16_t language) { active_language.store(language); }

}  // namespace wx::state
