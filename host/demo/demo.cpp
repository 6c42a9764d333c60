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

// Writes by length, so a percent sign in a library text is not read as a format.
void print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void print_reports(const kit::HostWindow& window) {
    for (const auto& text : window.texts()) print("  report: " + kit::utf8(text));
}

// Reads up to the first zero unit. The callers fill their buffers with zeros, so an untouched
// buffer prints as empty text.
std::string text_of(const std::vector<WxChar>& buffer) {
    return kit::utf8(std::u16string_view(buffer.data()));
}

void print_catalogue(const kit::Library& library, std::uint16_t language) {
    // A null pointer stands for an export this build lacks; the step is skipped and main names the
    // export at the end.
    if (library.GetCompo == nullptr) return;
    std::vector<WxChar> catalogue(1000, 0);
    library.GetCompo(catalogue.data(), static_cast<std::int32_t>(catalogue.size()), language, 0);
    print("catalogue: " + text_of(catalogue));
}

void print_listing(const kit::Library& library, std::uint16_t language) {
    if (library.PrintCompo == nullptr) return;
    print("printed listing:");
    for (std::int32_t index = 0;; ++index) {
        // A new zeroed buffer each turn keeps the tail of a longer line out of the next one.
        std::vector<WxChar> line(1000, 0);
        double heading = 0, second = 0;
        std::uint8_t end = 0;
        library.PrintCompo(0, line.data(), static_cast<std::int32_t>(line.size()), index,
                           language, 0, &heading, &second, &end);
        if (end != 0) break;
        print("  " + text_of(line));
    }
}

void print_sheets(const kit::Library& library, std::uint16_t language) {
    if (library.GetValCompo == nullptr) return;
    print("parameter sheets:");
    for (std::int32_t kind = 0; kind <= 6; ++kind) {
        std::vector<WxChar> sheet(2000, 0);
        library.GetValCompo(sheet.data(), static_cast<std::int32_t>(sheet.size()), kind,
                            language);
        print("  kind " + std::to_string(kind) + ": " + text_of(sheet));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and the cast keeps the low 16 bits: 65545
    // becomes 9.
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
        // Siblings are loaded by full path from the program's folder. One that does not load is
        // left out, so the list has one to three entries.
        HMODULE module = LoadLibraryW((kit::program_folder() + file).c_str());
        if (module != nullptr)
            entries.push_back(kit::module_entry(name, reinterpret_cast<std::uint64_t>(module),
                                                name[0] == u'p' ? 8 : 0));
    }
    // The library gets a pointer to elements with a count header in front, which a vector does not
    // have, so the entries are copied into an array of exactly that size.
    kit::CountedArray<HostModuleEntry> modules(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) modules[i] = entries[i];

    print("Wexlon demo host, language " + std::to_string(language));
    library.PElectro(nullptr, window.handle(), language, modules.ref());
    print("connected with " + std::to_string(entries.size()) + " modules");
    print_reports(window);

    print_catalogue(library, language);
    print_listing(library, language);
    print_sheets(library, language);

    // The export list macro applies KIT_LIST_MISSING to its names; the # operator turns each into
    // text, so one list serves both the pointer test and the message.
    std::string missing;
#define KIT_LIST_MISSING(name) \
    if (library.name == nullptr) missing += " " #name;
    KIT_WEXLON_EXPORTS(KIT_LIST_MISSING)
#undef KIT_LIST_MISSING
    if (!missing.empty()) print("exports not yet in this build:" + missing);
    return 0;
}
