// GetModuleHandleW for the native suite (see shim/windows.h): the program's
// own module exports the expansion helper's value reader by its real name.
#include <windows.h>

#include "platform/native/native_host.h"

extern "C" double StrVakToFloat(const WxChar* text);

namespace {

const char program_token = 0;
const char other_module_token = 0;

}  // namespace

WxHandle GetModuleHandleW(const wchar_t* name) {
    if (name != nullptr) return const_cast<char*>(&other_module_token);
    static WxHandle program = [] {
        auto* handle = const_cast<char*>(&program_token);
        wx::native::register_proc(handle, "StrVakToFloat", reinterpret_cast<void*>(&StrVakToFloat));
        return static_cast<WxHandle>(handle);
    }();
    return program;
}
