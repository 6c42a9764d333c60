/*
 * Reads and writes decimal numbers with a separator the caller passes in. Reading checks the text
 * unit by unit while copying it to ASCII with a point, and from_chars converts the copy only once
 * the whole text has matched. Writing formats in ASCII with a point too and swaps the separator in
 * last, so the digit counts can rely on finding '.'.
 */
#include "parameters/plain_numbers.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace wx {

namespace {

bool is_digit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

std::u16string widened(std::string_view ascii, char16_t separator) {
    std::u16string text;
    for (char c : ascii) text += c == '.' ? separator : static_cast<char16_t>(c);
    return text;
}

// The buffer covers the longest text asked for here: the largest double has 309 whole digits, and
// a sign, a point and 4 decimals still fit in 400.
std::string fixed(double value, int decimals) {
    char digits[400];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals)
            .ptr;
    return {digits, end};
}

std::size_t whole_digits(std::string_view fixed_text) {
    return fixed_text.substr(0, fixed_text.find('.')).size();
}

constexpr std::size_t kSignificant = 6;
constexpr std::size_t kDecimals = 4;

}  // namespace

std::optional<double> read_plain_number(std::u16string_view text, char16_t separator) {
    // Rebuilt in ASCII with a point, so that no C locale plays a part.
    std::string ascii;
    std::size_t at = 0;
    const std::size_t end = text.size();
    if (at < end && (text[at] == u'+' || text[at] == u'-')) {
        // A plus is accepted but not copied, because from_chars takes only a minus in front of the
        // number.
        if (text[at] == u'-') ascii += '-';
        ++at;
    }
    std::size_t digits = 0;
    for (; at < end && is_digit(text[at]); ++at, ++digits) ascii += static_cast<char>(text[at]);
    if (at < end && text[at] == separator) {
        ascii += '.';
        for (++at; at < end && is_digit(text[at]); ++at, ++digits)
            ascii += static_cast<char>(text[at]);
    }
    // The count spans both sides of the separator, so "5," and ",5" pass where the separator is a
    // comma, but "," alone does not.
    if (digits == 0) return std::nullopt;
    if (at < end && (text[at] == u'e' || text[at] == u'E')) {
        ascii += 'e';
        ++at;
        if (at < end && (text[at] == u'+' || text[at] == u'-'))
            ascii += static_cast<char>(text[at++]);
        std::size_t exponent_digits = 0;
        for (; at < end && is_digit(text[at]); ++at, ++exponent_digits)
            ascii += static_cast<char>(text[at]);
        if (exponent_digits == 0) return std::nullopt;
    }
    if (at != end) return std::nullopt;

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // Out of range: infinite, or non-zero and too small to be told from zero.
    if (ec != std::errc() || ptr != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

std::u16string ratio_text(double ratio, char16_t separator) {
    const std::size_t whole = whole_digits(fixed(std::floor(std::fabs(ratio)), 0));
    if (whole <= kSignificant) {
        // Whole digits use up the 6 significant ones first: 12345.67 has 5, which leaves 1
        // decimal, so it is rounded to 12345.7 and then padded with zeros to 12345.7000.
        const std::size_t decimals = std::min(kDecimals, kSignificant - whole);
        std::string text = fixed(ratio, static_cast<int>(decimals));
        // A ratio that rounds to zero at 4 decimals would read 0.
        const bool vanishes = ratio != 0 && text.find_first_of("123456789") == std::string::npos;
        // Rounding up may carry into a seventh digit: 999999.6 is 1000000.
        if (!vanishes && whole_digits(text) - (ratio < 0) <= kSignificant) {
            // With 0 decimals to_chars writes no point, so 123456 needs one before its four zeros.
            if (decimals == 0) text += '.';
            text.append(kDecimals - decimals, '0');
            return widened(text, separator);
        }
    }
    char digits[40];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, ratio, std::chars_format::scientific,
                      static_cast<int>(kSignificant - 1))
            .ptr;
    // "1.23457e+07" becomes "1.23457E+07".
    std::string text(digits, end);
    text[text.find('e')] = 'E';
    return widened(text, separator);
}

}  // namespace wx
