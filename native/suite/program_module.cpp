// GetModuleHandleW for the native suite (see shim/windows.h): the program's
// own module exports a test's stand-in value reader by its real name, when
// the program has one.
#include <windows.h>

#include "platform/native/native_host.h"
#include "platform/seam.h"

extern "C" __attribute__((weak)) double StrVakToFloat(const WxChar* text);

namespace {

const char program_token = 0;
const char other_module_token = 0;

}  // namespace

WxHandle GetModuleHandleW(const wchar_t* name) {
    if (name != nullptr) return const_cast<char*>(&other_module_token);
    static WxHandle program = [] {
        auto* handle = const_cast<char*>(&program_token);
        if (&StrVakToFloat != nullptr)
            wx::native::register_proc(handle, "StrVakToFloat",
                                      reinterpret_cast<void*>(&StrVakToFloat));
        return static_cast<WxHandle>(handle);
    }();
    return program;
}

void* GetProcAddress(HMODULE module, const char* name) {
    return wx::platform::find_proc(module, name);
}
