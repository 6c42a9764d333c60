#include "library.h"

#include <windows.h>

#include <stdexcept>

namespace kit {

std::wstring program_folder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

namespace {

HMODULE load_sibling(const wchar_t* name) {
    HMODULE module = LoadLibraryW((program_folder() + name).c_str());
    if (module == nullptr) throw std::runtime_error("a sibling module is missing");
    return module;
}

}  // namespace

Library::Library() {
    HMODULE module = LoadLibraryW((program_folder() + L"Wexlon.dll").c_str());
    if (module == nullptr) throw std::runtime_error("Wexlon.dll could not be loaded");
    module_ = module;
#define KIT_BIND_EXPORT(name) \
    name = reinterpret_cast<decltype(::name)*>(                                 \
        reinterpret_cast<void*>(GetProcAddress(module, #name)));
    KIT_WEXLON_EXPORTS(KIT_BIND_EXPORT)
#undef KIT_BIND_EXPORT
}

Library::~Library() { FreeLibrary(static_cast<HMODULE>(module_)); }

WxHandle value_library() {
    static const HMODULE module = load_sibling(L"valconv.dll");
    return module;
}

WxHandle component_manager() {
    static const HMODULE module = load_sibling(L"partmgr.dll");
    return module;
}

}  // namespace kit
