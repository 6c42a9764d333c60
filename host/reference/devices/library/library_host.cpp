#include "devices/library/library_host.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "records.h"

namespace ref {

LibraryHost::LibraryHost(bool trace, std::uint16_t language)
    : tracer_(trace, window_), language_(language) {
    for (const auto& [name, file] :
         {std::pair{u"valconv.dll", L"valconv.dll"}, std::pair{u"partmgr.dll", L"partmgr.dll"}}) {
        HMODULE module = LoadLibraryW((kit::program_folder() + file).c_str());
        if (module == nullptr)
            print_line("warning: " + kit::utf8(name) + " is not beside the program; parts " +
                       "of the library need it");
        else
            siblings_.emplace_back(name, module);
    }
}

void LibraryHost::connect() {
    std::vector<HostModuleEntry> entries;
    entries.push_back(
        kit::module_entry(u"Wexlon.dll", reinterpret_cast<std::uint64_t>(library_.module())));
    bool manager = false, values = false;
    for (const auto& [name, module] : siblings_) {
        // The component manager owns a block of ParameterBlocks.
        const bool is_manager = name == u"partmgr.dll";
        manager = manager || is_manager;
        values = values || name == u"valconv.dll";
        entries.push_back(
            kit::module_entry(name, reinterpret_cast<std::uint64_t>(module), is_manager ? 8 : 0));
    }
    // An empty slot ends the host's list when the component manager is
    // absent (CalCompo looks for it up to there); PElectro finds the value
    // library before it.
    if (values && !manager) entries.push_back(kit::module_entry(u"", 0));
    modules_ = std::make_unique<kit::CountedArray<HostModuleEntry>>(entries.size(), 0);
    std::string names;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        (*modules_)[i] = entries[i];
        if (entries[i].ModuleHandle != 0)
            names += (names.empty() ? "" : ", ") + kit::utf8(std::u16string(entries[i].ModuleName));
    }
    print_line("modules: " + names);
    auto* pelectro = need(library_.PElectro, "PElectro");
    tracer_.call(
        "PElectro",
        "AppHandle=0, Window=" +
            std::to_string(reinterpret_cast<std::uintptr_t>(window_.handle())) + ", Language=" +
            std::to_string(language_) + ", Modules=" + std::to_string(entries.size()) + " entries",
        {}, [&] { pelectro(nullptr, window_.handle(), language_, modules_->ref()); },
        [] { return std::string("(no result)"); });
    if (tracer_.reports_seen() > 0) throw LibraryFailure("PElectro refused the module list");
}

void LibraryHost::begin_solution(bool operating_point) {
    // ModeValue: 2.0 makes the library's inductances a 0.01-ohm resistance.
    parameters_[19] = operating_point ? 2.0 : 0.0;
}

double LibraryHost::engineering_value(const std::string& text) {
    using ToFloat = double (*)(const char16_t*);
    for (const auto& [name, module] : siblings_) {
        if (name != u"valconv.dll") continue;
        const auto to_float = reinterpret_cast<ToFloat>(
            reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), "StrVakToFloat")));
        if (to_float != nullptr) return to_float(kit::utf16(text).c_str());
    }
    return std::nan("");
}

char LibraryHost::decimal_separator() {
    wchar_t separator[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) > 0 &&
        separator[0] > 0 && separator[0] < 128)
        return static_cast<char>(separator[0]);
    return '.';
}

}  // namespace ref
