/*
 * Defines the shared atomics, constant-initialised so that no dynamic initialiser can read them
 * too early.
 */
#include "frame/state.h"

namespace wx::state {

std::atomic<WxHandle> host_window{nullptr};
std::atomic<std::uint16_t> active_language{0};
std::atomic<WxHandle> value_library{nullptr};
std::atomic<WxHandle> app_handle{nullptr};

}  // namespace wx::state
