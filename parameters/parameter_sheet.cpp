// GetValCompo: the parameter sheet of a kind, each parameter as its name,
// "ft" with its default, and its unit, in the active language.
#include <string>

#include "frame/export_shell.h"
#include "frame/failure.h"
#include "frame/state.h"
#include "frame/text_writer.h"
#include "frame/texts.h"
#include "parameters/sheets.h"

namespace wx {

namespace {

void write_sheet(WxChar* text, std::int32_t capacity, std::int32_t kind, std::uint16_t language) {
    state::store_language(language);
    const sheets::Sheet* sheet = sheets::sheet_for_kind(kind);
    if (sheet == nullptr) return;
    require(capacity > 0);
    BoundedText out(text, capacity);
    for (const sheets::Parameter& parameter : sheet->parameters) {
        // Names and units carry their own ";"; a missing text leaves its
        // field out.
        out.append(local_text(parameter.name_text));
        out.append(u"ft" + sheets::default_text(parameter) + u";");
        out.append(local_text(parameter.unit_text));
    }
}

}  // namespace

}  // namespace wx

WX_API void GetValCompo(WxChar* Sheet, int32_t Capacity, int32_t Kind, uint16_t Language) {
    wx::locked([&] { wx::write_sheet(Sheet, Capacity, Kind, Language); });
}
