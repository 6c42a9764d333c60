// CtlValCompo: the values a user entered for a component come back checked,
// in the kind's parameter order. Values in engineering notation are
// normalised by the value library; a value that is not acceptable is
// silently replaced by its default; the iron-core transformers' turns ratio
// is made to fit their windings.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "frame/export_shell.h"
#include "frame/failure.h"
#include "frame/reports.h"
#include "frame/siblings.h"
#include "frame/state.h"
#include "frame/text_writer.h"
#include "parameters/plain_numbers.h"
#include "parameters/sheets.h"
#include "parameters/turns_ratio.h"
#include "platform/seam.h"

namespace wx {

namespace {

// WorkBuffer: 10000 bytes, the room the value library normalises a value in.
constexpr std::size_t kWorkUnits = 5000;

// The checked list as it goes back to the host; used only under the lock.
// A text longer than this many units is let go at the next call.
constexpr std::size_t kKeptWriteBackUnits = 1 << 16;

std::u16string& write_back_text() {
    static std::u16string text;
    if (text.capacity() > kKeptWriteBackUnits) std::u16string().swap(text);
    return text;
}

// The entries before each ";"; a text after the last ";" is not an entry.
std::vector<std::u16string> split_values(std::u16string_view text) {
    std::vector<std::u16string> list;
    for (std::size_t end; (end = text.find(u';')) != std::u16string_view::npos;) {
        list.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    return list;
}

class Check {
public:
    Check(StrVakToFloatFn to_float, StrToStrVakFn to_normal)
        : to_float_(to_float),
          to_normal_(to_normal),
          work_(kWorkUnits),
          separator_(platform::decimal_separator()) {}

    // Checks one entry in place; the number the turns-ratio rule goes on
    // with: the accepted value's, or the replacement's.
    double position(std::u16string& entry, const sheets::Parameter& parameter) {
        const std::optional<double> accepted = parameter.notation == sheets::Notation::Engineering
                                                   ? engineering(entry)
                                                   : read_plain_number(entry, separator_);
        if (accepted && parameter.accepted.holds(*accepted)) return *accepted;
        // A replaced coupling factor takes the separator the whole check uses.
        entry = sheets::default_text(parameter, separator_);
        return parameter.default_number;
    }

    std::u16string ratio(double ratio) const { return ratio_text(ratio, separator_); }

private:
    // Through the value library; the entry takes the normal form as soon as
    // the library calls it a value.
    std::optional<double> engineering(std::u16string& entry) {
        // A value as long as WorkBuffer has no room for its NUL.
        if (entry.size() >= kWorkUnits) return std::nullopt;
        entry.copy(work_.data(), entry.size());
        work_[entry.size()] = 0;
        if (to_normal_(work_.data(), static_cast<std::int32_t>(kWorkUnits)) != 0)
            return std::nullopt;
        std::size_t length = 0;
        while (length < kWorkUnits && work_[length] != 0) ++length;
        if (length == kWorkUnits) return std::nullopt;  // the library left no NUL
        entry.assign(work_.data(), length);
        const double number = to_float_(work_.data());
        // Not a number, or an infinity that no winding or rating can be.
        if (!std::isfinite(number)) return std::nullopt;
        return number;
    }

    StrVakToFloatFn to_float_;
    StrToStrVakFn to_normal_;
    std::vector<WxChar> work_;
    char16_t separator_;
};

void apply_ratio_rule(const Check& check, const std::vector<double>& kept,
                      std::u16string& ratio_entry) {
    const Windings windings{kept[sheets::kIronL1], kept[sheets::kIronL2], kept[sheets::kIronRatio],
                            kept[sheets::kIronCoupling]};
    if (const std::optional<double> fitting = ratio_replacement(windings))
        ratio_entry = check.ratio(*fitting);
}

void check_values(WxChar* values, std::int32_t capacity, std::int32_t kind,
                  std::uint16_t language) {
    const StrVakToFloatFn to_float = find_str_vak_to_float();
    if (to_float == nullptr) {
        report_to_host(Report::CheckWithoutStrVakToFloat);
        return;
    }
    const StrToStrVakFn to_normal = find_str_to_str_vak();
    if (to_normal == nullptr) {
        report_to_host(Report::CheckWithoutStrToStrVak);
        return;
    }
    state::store_language(language);

    require_address(values);
    std::vector<std::u16string> list = split_values(values);
    if (const sheets::Sheet* sheet = sheets::sheet_for_kind(kind)) {
        Check check(to_float, to_normal);
        std::vector<double> kept(sheet->parameters.size());
        for (std::size_t i = 0; i < sheet->parameters.size(); ++i) {
            // An incomplete list abandons the call before anything is written.
            require(i < list.size());
            kept[i] = check.position(list[i], sheet->parameters[i]);
            if (sheet->turns_ratio_rule && i == sheets::kIronCoupling)
                apply_ratio_rule(check, kept, list[sheets::kIronRatio]);
        }
    }

    if (list.empty()) return;
    require(capacity > 0);
    // The list is joined into the library's own write-back text and let go
    // before the host's buffer is written: a host that unwinds from a fault
    // in its buffer runs no destructor of ours, and a text kept from call to
    // call (under the lock) is then not lost.
    std::u16string& text = write_back_text();
    text.clear();
    for (const std::u16string& entry : list) {
        text += entry;
        text += u';';
    }
    std::vector<std::u16string>().swap(list);
    BoundedText out(values, capacity);
    out.append(text);
}

}  // namespace

}  // namespace wx

WX_API void CtlValCompo(WxChar* EnteredValues, int32_t Capacity, int32_t Kind, uint16_t Language) {
    wx::locked([&] { wx::check_values(EnteredValues, Capacity, Kind, Language); });
}
