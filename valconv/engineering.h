// Engineering notation as circuit simulators write it: a decimal number
// with an optional sign, fraction and exponent, then an optional scale
// suffix, and nothing after it. The decimal mark is always a point,
// whatever the user's regional settings say.
//
// Scale suffixes, case-sensitive because m (milli) and M (mega) differ:
//   f 1e-15, p 1e-12, n 1e-9, u or the micro sign 1e-6, m 1e-3,
//   k 1e3, M or meg in any case 1e6, G 1e9, T 1e12.
//
// Unit letters may follow, as SPICE users write them ("10mH", "4.7kohm",
// "60Hz", "1MegHz"), and are not read: ASCII letters only, and not
// starting with a letter that SPICE would read as a scale in either case
// or as an exponent (f p n u m k g t e), so that "1F", "1mm" or "1K" stay
// no value rather than a reading that differs from SPICE's.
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
// "4.7k", "1Meg"), or as "e" and the exponent beyond the suffixes
// ("1e-18", "10e15"). Zero is "0".
std::u16string normal_form(double value);

}  // namespace valconv
