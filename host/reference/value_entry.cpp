// The host's entry of a part's values: the list as the user typed it goes
// through CtlValCompo, and the checked texts land in ValueText.
#include <cstdio>
#include <cstring>

#include "library_host.h"
#include "records.h"

namespace ref {

// The parameter names and defaults of a kind's sheet ("name;ftdefault;unit;"
// per parameter), or empty when the library has no GetValCompo.
std::vector<std::string> LibraryHost::sheet_names(int kind) {
    if (library_.GetValCompo == nullptr) return {};
    std::vector<char16_t> sheet(4000, 0);
    tracer_.call(
        "GetValCompo",
        "Capacity=" + std::to_string(sheet.size()) + ", Kind=" + std::to_string(kind) +
            ", Language=" + std::to_string(language_),
        {{"Sheet", sheet.data(), 2 * sheet.size(), 1, text_field(sheet.size()), false}},
        [&] {
            library_.GetValCompo(sheet.data(), static_cast<std::int32_t>(sheet.size()), kind,
                                 language_);
        },
        [] { return std::string("(no result)"); });
    return split_values(kit::utf8(std::u16string(sheet.data())));
}

void LibraryHost::check_values(const Netlist& netlist) {
    for (const Entry& e : netlist.entries)
        if (e.type == Entry::Type::Part) parts_.push_back(&e);
    if (parts_.empty()) return;
    components_ = std::make_unique<kit::CountedArray<ComponentRecord>>(parts_.size(), 0);
    auto* check = need(library_.CtlValCompo, "CtlValCompo");
    for (std::size_t c = 0; c < parts_.size(); ++c) {
        const Entry& part = *parts_[c];
        // Names and defaults from the sheet: name, "ft" + default, unit.
        const auto sheet = sheet_names(part.kind);
        const auto typed = split_values(part.values);
        std::u16string entered;
        for (const auto& v : typed) entered += kit::utf16(v) + u";";
        std::vector<char16_t> buffer(std::max<std::size_t>(512, 4 * entered.size()), 0);
        std::copy(entered.begin(), entered.end(), buffer.begin());
        const int reports = tracer_.reports_seen();
        tracer_.call(
            "CtlValCompo",
            "EnteredValues=" + Tracer::text(buffer.data(), buffer.size()) +
                ", Capacity=" + std::to_string(buffer.size()) +
                ", Kind=" + std::to_string(part.kind) + ", Language=" + std::to_string(language_),
            {{"EnteredValues", buffer.data(), 2 * buffer.size(), 1, text_field(buffer.size()),
              false}},
            [&] {
                check(buffer.data(), static_cast<std::int32_t>(buffer.size()), part.kind,
                      language_);
            },
            [] { return std::string("(no result)"); });
        if (tracer_.reports_seen() != reports)
            throw LibraryFailure(part.name + ": the library could not check the values");
        const auto checked = split_values(kit::utf8(std::u16string(buffer.data())));
        if (checked.size() != typed.size())
            throw LibraryFailure(part.name + ": CtlValCompo gave back " +
                                 std::to_string(checked.size()) + " values for " +
                                 std::to_string(typed.size()));

        ComponentRecord& record = (*components_)[c];
        for (std::size_t i = 0; i < checked.size(); ++i) {
            const bool named = sheet.size() >= 3 * (i + 1);
            const std::string name = named ? sheet[3 * i] : "value " + std::to_string(i);
            const std::string fallback = named ? sheet[3 * i + 1].substr(2) : "";
            if (checked[i] != typed[i])
                print_line(part.name + ": " + name + " \"" + typed[i] + "\" " +
                           (checked[i] == fallback ? "replaced by the default" : "normalised to") +
                           " \"" + checked[i] + "\"");
            const std::u16string text = kit::utf16(checked[i]);
            if (text.size() > 16)
                throw LibraryFailure(part.name + ": the checked value \"" + checked[i] +
                                     "\" is longer than the 16 units of ValueText");
            kit::set_area_text(record.ValueText[i], text);
        }
    }
}

}  // namespace ref
