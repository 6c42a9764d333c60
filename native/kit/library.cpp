// The library as a native host sees it: the core is linked in, so every
// export is bound at once, and each Library starts from the state of a
// freshly loaded library. The value library is linked in as well and stands
// behind a module handle of its own.
#include "library.h"

#include "frame/state.h"
#include "platform/native/native_host.h"
#include "valconv_procs.h"

// An export the core does not define yet stays null, as GetProcAddress
// leaves it for a DLL that lacks it.
#define KIT_WEAK_EXPORT(name) _Pragma(KIT_WEAK_TEXT(weak name))
#define KIT_WEAK_TEXT(text) #text
KIT_WEXLON_EXPORTS(KIT_WEAK_EXPORT)
#undef KIT_WEAK_EXPORT
#undef KIT_WEAK_TEXT

namespace kit {

std::wstring program_folder() { return {}; }

Library::Library() {
    wx::state::host_window.store(nullptr);
    wx::state::active_language.store(0);
    wx::state::value_library.store(nullptr);
    wx::state::app_handle.store(nullptr);
    module_ = reinterpret_cast<WxHandle>(&wx::state::host_window);
#define KIT_BIND_EXPORT(name) name = &::name;
    KIT_WEXLON_EXPORTS(KIT_BIND_EXPORT)
#undef KIT_BIND_EXPORT
}

Library::~Library() = default;

namespace {

// Addresses that stand for the two sibling modules' handles.
const char value_library_token = 0;
const char component_manager_token = 0;

}  // namespace

WxHandle value_library() {
    static WxHandle module = [] {
        auto* handle = const_cast<char*>(&value_library_token);
        wx::native::register_proc(handle, "StrVakToFloat",
                                  reinterpret_cast<void*>(&valconv_StrVakToFloat));
        wx::native::register_proc(handle, "StrToStrVak",
                                  reinterpret_cast<void*>(&valconv_StrToStrVak));
        return static_cast<WxHandle>(handle);
    }();
    return module;
}

WxHandle component_manager() { return const_cast<char*>(&component_manager_token); }

}  // namespace kit
