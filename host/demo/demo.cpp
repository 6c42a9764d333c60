// The demo host: loads Wexlon.dll as the host simulator does, connects to it
// with its own message-only window, and prints what the library answers.
//
//   wexlon_demo [language]     language: a primary language number, 9 by default
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit.h"

namespace {

void print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void print_reports(const kit::HostWindow& window) {
    for (const auto& text : window.texts()) print("  report: " + kit::utf8(text));
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint16_t language =
        static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 9);

    kit::Library library;
    kit::HostWindow window;

    // The host's module list: the library itself and the siblings it loaded.
    std::vector<HostModuleEntry> entries;
    entries.push_back(kit::module_entry(u"Wexlon.dll",
                                        reinterpret_cast<std::uint64_t>(library.module())));
    for (const auto& [name, file] : {std::pair{u"valconv.dll", L"valconv.dll"},
                                     std::pair{u"partmgr.dll", L"partmgr.dll"}}) {
        HMODULE module = LoadLibraryW((kit::program_folder() + file).c_str());
        if (module != nullptr)
            entries.push_back(kit::module_entry(name, reinterpret_cast<std::uint64_t>(module),
                                                name[0] == u'p' ? 8 : 0));
    }
    kit::CountedArray<HostModuleEntry> modules(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) modules[i] = entries[i];

    print("Wexlon demo host, language " + std::to_string(language));
    library.PElectro(nullptr, window.handle(), language, modules.ref());
    print("connected with " + std::to_string(entries.size()) + " modules");
    print_reports(window);

    std::string missing;
#define KIT_LIST_MISSING(name) \
    if (library.name == nullptr) missing += " " #name;
    KIT_WEXLON_EXPORTS(KIT_LIST_MISSING)
#undef KIT_LIST_MISSING
    if (!missing.empty()) print("exports not yet in this build:" + missing);
    return 0;
}
