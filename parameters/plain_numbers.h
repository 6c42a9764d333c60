// Plain decimal numbers as the user writes them under the regional
// settings: the temperature coefficient, the medium setting, the mains
// frequency, the coupling factor and the turns ratio.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wx {

// An optional sign, digits with at most one decimal separator (the
// locale's own, and only it), at least one digit, then an optional
// exponent "e" or "E" with an optional sign and at least one digit.
// Nothing else: no blanks, no grouping, no scale suffix. Nothing when the
// text is no such number or its magnitude does not fit a double.
std::optional<double> read_plain_number(std::u16string_view text, char16_t separator);

// A computed turns ratio for the user to read: rounded once, at 4
// decimals or at 6 significant digits when that is tighter, then written
// with exactly 4 decimals ("2.0004", "12345.7000"). A ratio that still has
// more than 6 digits before the separator is written with 6 significant
// digits and an exponent ("1.23457E+07"), and so is a ratio so small that
// 4 decimals would write it as zero ("3.16228E-05"): a ratio of 0 is no
// turns ratio at all.
std::u16string ratio_text(double ratio, char16_t separator);

}  // namespace wx
