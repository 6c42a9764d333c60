// The parameter sheet of every kind: one declarative table per sheet that
// fixes the parameter order used everywhere (the sheet text, the value
// check, the expansion), with each position's texts, default, check and
// accepted range. Kinds 3 and 4 share one sheet, kinds 5 and 6 another.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace wx::sheets {

// How an entered value is read: through the value library (engineering
// notation, normalised) or as a plain decimal number in the user's locale.
enum class Notation { Engineering, Plain };

// The accepted values: above `low` (or from it, when low_included), and
// below `high` when has_high. Bounds are exact.
struct Accepted {
    double low;
    bool low_included;
    bool has_high;
    double high;

    bool holds(double value) const {
        const bool above = low_included ? value >= low : value > low;
        return above && (!has_high || value < high);
    }
};

struct Parameter {
    std::uint16_t name_text;  // localized text number of the name
    // The default in engineering notation, also the replacement of an
    // unacceptable value; empty for the coupling factor, whose default
    // follows the locale (CouplingDefault).
    std::u16string_view default_value;
    double default_number;    // the default's number, for the turns-ratio rule
    std::uint16_t unit_text;  // localized text number of the unit
    Notation notation;
    Accepted accepted;
};

struct Sheet {
    std::span<const Parameter> parameters;
    // Iron core: the turns ratio is checked against L1, L2 and K once K is
    // checked (positions kIronL1 to kIronCoupling).
    bool turns_ratio_rule = false;
};

// The sheet of a kind 0 to 6; null for any other kind.
const Sheet* sheet_for_kind(std::int32_t kind);

// The default text of a parameter: its fixed default, or CouplingDefault.
std::u16string default_text(const Parameter& parameter);
// The same with the separator its caller read once for the whole call.
std::u16string default_text(const Parameter& parameter, char16_t separator);

// Positions of the turns-ratio rule in the iron-core sheet (kinds 5 and 6).
inline constexpr std::size_t kIronL1 = 0, kIronL2 = 1, kIronRatio = 2, kIronCoupling = 3;

}  // namespace wx::sheets
