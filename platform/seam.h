// The library's only window on the operating system. The core calls these
// and nothing else; platform/win32 implements them in the DLL, and a native
// build can supply stand-ins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wexlon.h"

namespace wx::platform {

void lock_enter() noexcept;
void lock_leave() noexcept;

// Runs body(context) under LibraryLock, which is re-entrant on its thread.
// When the host unwinds through this call after a structured exception
// raised inside it (a fault on the host's memory), the lock is left on the
// way: the host's next call from any thread can take it.
void run_locked(void (*body)(void*) noexcept, void* context) noexcept;

// Synchronous window message; the host's answer.
std::uintptr_t send_message(WxHandle window, unsigned message, std::uintptr_t wparam,
                            std::intptr_t lparam) noexcept;

// A string-table entry of the library's own resources, without copying;
// empty when there is none.
std::u16string_view load_string(unsigned id) noexcept;

// A bitmap resource of the library's own module at its stored size; 0 when
// the name has no resource.
WxHandle load_bitmap(const char16_t* name) noexcept;
void delete_object(WxHandle object) noexcept;

// An export of a module the host has loaded; null when absent or when the
// module handle is 0.
void* find_proc(WxHandle module, const char* name) noexcept;

// The decimal separator of the user's regional settings, read anew each time.
char16_t decimal_separator() noexcept;

// Widens 8-bit text through the system's ANSI code page; returns the number
// of units written (at most capacity).
std::size_t widen_ansi(const char* text, std::size_t length, char16_t* out,
                       std::size_t capacity) noexcept;

// Raises the failure that the host catches. Must be called with the library
// lock already left and nothing of the call still allocated.
[[noreturn]] void raise_failure() noexcept;

}  // namespace wx::platform
