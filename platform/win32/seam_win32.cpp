// The platform seam on Win32: the library's critical section, its own
// resources, the host window channel and the user's regional settings.
#include <windows.h>

#include "platform/seam.h"

namespace wx::platform {

CRITICAL_SECTION library_lock;

namespace {

HINSTANCE library_module = nullptr;

}  // namespace

void lock_enter() noexcept { EnterCriticalSection(&library_lock); }
void lock_leave() noexcept { LeaveCriticalSection(&library_lock); }

}  // namespace wx::platform

// The language handler of run_locked's frame (see its unwind data below).
// The system calls it while it looks for a handler of an exception raised
// inside the frame, and again when a handler further out unwinds through it:
// a host's __except, or a longjmp out of a vectored handler. No destructor
// and no catch block of the library runs on that unwind, so this is where
// the lock is left. The frame entered it exactly once; a frame of this
// thread owns it while the frame is live.
extern "C" EXCEPTION_DISPOSITION wx_leave_lock_on_unwind(EXCEPTION_RECORD* record, void*, CONTEXT*,
                                                         void*) {
    using wx::platform::library_lock;
    const bool unwinding = (record->ExceptionFlags & EXCEPTION_UNWINDING) != 0;
    const bool owned = reinterpret_cast<DWORD_PTR>(library_lock.OwningThread) ==
                       static_cast<DWORD_PTR>(GetCurrentThreadId());
    if (unwinding && owned) LeaveCriticalSection(&library_lock);
    return ExceptionContinueSearch;
}

namespace wx::platform {

// This file is built without C++ exceptions, so that the compiler gives the
// frame no handler of its own.
__attribute__((noinline)) void run_locked(void (*body)(void*) noexcept, void* context) noexcept {
    __asm__ __volatile__(
        ".seh_handler wx_leave_lock_on_unwind, @unwind, @except\n\t"
        ".seh_handlerdata\n\t"
        ".text\n");
    EnterCriticalSection(&library_lock);
    body(context);
    LeaveCriticalSection(&library_lock);
}

std::uintptr_t send_message(WxHandle window, unsigned message, std::uintptr_t wparam,
                            std::intptr_t lparam) noexcept {
    return static_cast<std::uintptr_t>(
        SendMessageW(static_cast<HWND>(window), message, wparam, lparam));
}

std::u16string_view load_string(unsigned id) noexcept {
    // With a capacity of 0, LoadStringW hands back a pointer into the
    // resource itself: no copy, no allocation.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(library_module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) return {};
    return {reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(length)};
}

WxHandle load_bitmap(const char16_t* name) noexcept {
    return LoadImageW(library_module, reinterpret_cast<LPCWSTR>(name), IMAGE_BITMAP, 0, 0,
                      LR_DEFAULTCOLOR);
}

void delete_object(WxHandle object) noexcept {
    if (object != nullptr) DeleteObject(static_cast<HGDIOBJ>(object));
}

void* find_proc(WxHandle module, const char* name) noexcept {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

char16_t decimal_separator() noexcept {
    wchar_t text[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, 8) <= 0 || text[0] == 0)
        return u'.';
    return static_cast<char16_t>(text[0]);
}

std::size_t widen_ansi(const char* text, std::size_t length, char16_t* out,
                       std::size_t capacity) noexcept {
    if (length == 0 || capacity == 0) return 0;
    const int written =
        MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length),
                            reinterpret_cast<LPWSTR>(out), static_cast<int>(capacity));
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

void raise_failure() noexcept {
    RaiseException(WX_FAILURE_CODE, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    // Not reached. A jump-to-self here would hang the host's unwind for good.
    __builtin_trap();
}

void attach(HINSTANCE module) {
    library_module = module;
    InitializeCriticalSection(&library_lock);
}

void detach() { DeleteCriticalSection(&library_lock); }

}  // namespace wx::platform

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            wx::platform::attach(module);
            break;
        case DLL_PROCESS_DETACH:
            wx::platform::detach();
            break;
        default:
            break;
    }
    return TRUE;
}
