// What a native host (the native test kit, the fuzz targets) sets and reads
// around the native seam: the stand-ins for the host window's message
// handling, the regional settings, the modules the host has loaded and the
// structured exception that carries a failure to the host.
//
// The failure: on Windows the library raises a structured exception that the
// host's handler catches and unwinds. Natively a host arms a landing point on
// its own thread with setjmp before the call; raise_failure jumps there with
// longjmp. The export shell has left the lock and released everything before
// it raises, so the jump skips only frames that hold nothing. A failure with
// no landing armed on the calling thread ends the process with abort(), as an
// unhandled exception ends a Windows host.
#pragma once

#include <csetjmp>
#include <cstdint>

#include "wexlon.h"

namespace wx::native {

// The host's answer to a message sent to one of its windows; a window that
// no handler knows answers 0, as SendMessageW to a window that is gone.
using MessageHandler = std::uintptr_t (*)(WxHandle window, unsigned message, std::uintptr_t wparam,
                                          std::intptr_t lparam);
void set_message_handler(MessageHandler handler) noexcept;

// The user's decimal separator; "." until set.
void set_decimal_separator(char16_t separator) noexcept;
char16_t current_decimal_separator() noexcept;

// A loaded module's export, found by name through find_proc.
void register_proc(WxHandle module, const char* name, void* proc) noexcept;

// The landing point of the calling thread; null disarms it. raise_failure
// disarms it before it jumps, so each landing catches one failure.
void arm_failure_landing(std::jmp_buf* landing) noexcept;

// No thread holds the library lock.
bool lock_is_free() noexcept;

// A bitmap handle that load_bitmap handed out and delete_object has not yet
// taken back.
bool is_live_bitmap(WxHandle bitmap) noexcept;

}  // namespace wx::native
