// Engineering notation as SPICE reads it, so that a value typed into a
// part's sheet means what the same text means on a SPICE netlist line: a
// decimal number with an optional sign, fraction and exponent, then an
// optional scale suffix, then optional unit letters, and nothing else. The
// decimal mark is always a point, whatever the user's regional settings say.
//
// Scale suffixes, in any case: f 1e-15, p 1e-12, n 1e-9, u or the micro
// sign 1e-6, m 1e-3 (so M is milli too), mil 25.4e-6, k 1e3, meg 1e6,
// g 1e9, t 1e12.
//
// Unit letters (ASCII) follow as SPICE users write them ("10mH",
// "4.7kohm", "60Hz", "1MegHz") and are not read; an "e" without exponent
// digits is one of them ("1e" is 1). Digits, blanks or signs after them
// make no value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace valconv {

// The number of a text, or nothing when the text is not a value (empty,
// a bare suffix, trailing junk, blanks, not-a-number or infinity words, a
// magnitude that a double cannot hold).
std::optional<double> read_value(std::u16string_view text);

// The normalised text of a finite number: the shortest digits that read
// back to the same double, with the decimal point placed so that the
// scale is a multiple of three and written as its suffix ("2.5m", "60",
// "4.7k", "1Meg": mega as Meg, since M reads as milli), or as "e" and
// the exponent beyond the suffixes ("1e-18", "10e15"). Zero is "0".
std::u16string normal_form(double value);

}  // namespace valconv
