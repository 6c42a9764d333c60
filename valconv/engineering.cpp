#include "engineering.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <system_error>

namespace valconv {

namespace {

bool is_digit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

char16_t lower(char16_t unit) {
    return (unit >= u'A' && unit <= u'Z') ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

bool is_letter(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

bool starts_with_word(std::u16string_view text, std::u16string_view word) {
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[i]) != word[i]) return false;
    return true;
}

// A scale suffix as SPICE reads it, in any case: its power of ten, the
// factor beside it (254 for mil, 25.4e-6 written as 254e-7) and its length.
struct Scale {
    int power = 0;
    unsigned factor = 1;
    std::size_t length = 0;
};

Scale scale_at(std::u16string_view rest) {
    // meg and mil before milli, which starts both.
    if (starts_with_word(rest, u"meg")) return {6, 1, 3};
    if (starts_with_word(rest, u"mil")) return {-7, 254, 3};
    if (rest.empty()) return {};
    switch (lower(rest[0])) {
        case u'f':
            return {-15, 1, 1};
        case u'p':
            return {-12, 1, 1};
        case u'n':
            return {-9, 1, 1};
        case u'u':
        case u'\u00B5':
            return {-6, 1, 1};
        case u'm':
            return {-3, 1, 1};
        case u'k':
            return {3, 1, 1};
        case u'g':
            return {9, 1, 1};
        case u't':
            return {12, 1, 1};
        default:
            return {};
    }
}

// Decimal digits times a small factor, digit by digit: the product stays
// exact, so the one rounding is the conversion's.
std::string times(const std::string& digits, unsigned factor) {
    if (factor == 1) return digits;
    std::string product(digits.size(), '0');
    unsigned carry = 0;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const unsigned d = static_cast<unsigned>(digits[i] - '0') * factor + carry;
        product[i] = static_cast<char>('0' + d % 10);
        carry = d / 10;
    }
    return std::to_string(carry) + product;
}

// Digits of an exponent, saturating far beyond any double's range.
constexpr std::int64_t kExponentCeiling = 1'000'000'000'000;

}  // namespace

std::optional<double> read_value(std::u16string_view text) {
    // The number is rebuilt in ASCII as digits and a power of ten, so that
    // the conversion never depends on the process's C locale.
    std::size_t at = 0;
    const std::size_t end = text.size();
    bool negative = false;
    if (at < end && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
    std::string digits;
    std::int64_t exponent = 0;
    for (; at < end && is_digit(text[at]); ++at) digits += static_cast<char>(text[at]);
    if (at < end && text[at] == u'.') {
        for (++at; at < end && is_digit(text[at]); ++at, --exponent)
            digits += static_cast<char>(text[at]);
    }
    if (digits.empty()) return std::nullopt;

    // An exponent needs its digits: an "e" without them is a unit letter,
    // as SPICE reads it ("1e" is 1).
    if (at < end && lower(text[at]) == u'e') {
        std::size_t e = at + 1;
        const bool minus = e < end && text[e] == u'-';
        if (e < end && (text[e] == u'+' || text[e] == u'-')) ++e;
        if (e < end && is_digit(text[e])) {
            std::int64_t power = 0;
            for (at = e; at < end && is_digit(text[at]); ++at)
                power = std::min(power * 10 + (text[at] - u'0'), kExponentCeiling);
            exponent += minus ? -power : power;
        }
    }

    // Then the scale, and unit letters that are not read ("10mH", "4.7kohm",
    // "60Hz"); anything else after the number makes it no value.
    const std::u16string_view rest = text.substr(at);
    const Scale scale = scale_at(rest);
    for (char16_t unit : rest.substr(scale.length))
        if (!is_letter(unit)) return std::nullopt;
    digits = times(digits, scale.factor);
    exponent += scale.power;

    // Beyond the digits' length plus 400 the number is certainly zero or
    // infinite; the bound keeps the exponent text short.
    const auto bound = static_cast<std::int64_t>(digits.size()) + 400;
    exponent = std::clamp(exponent, -bound, bound);
    std::string ascii = negative ? "-" : "";
    ascii += digits;
    ascii += 'e';
    ascii += std::to_string(exponent);

    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // Out of range covers the overflow to infinity and a non-zero number
    // too small to be told from zero: neither is a value.
    if (ec != std::errc() || ptr != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

std::u16string normal_form(double value) {
    if (value == 0.0) return u"0";

    // The shortest digits that read back to the same double, as
    // "-d.ddde-XX".
    char scientific[40];
    const auto written = std::to_chars(scientific, scientific + sizeof scientific, value,
                                       std::chars_format::scientific);
    const std::string_view text(scientific, static_cast<std::size_t>(written.ptr - scientific));
    const std::size_t e = text.find('e');
    std::string digits;
    for (char c : text.substr(0, e))
        if (c >= '0' && c <= '9') digits += c;
    int power = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), power);

    // Scale to a multiple of three: one to three digits before the point.
    const int scale = (power >= 0 ? power / 3 : -((-power + 2) / 3)) * 3;
    const std::size_t whole = static_cast<std::size_t>(power - scale) + 1;
    std::string out = value < 0 ? "-" : "";
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
    } else {
        out += digits.substr(0, whole);
        out += '.';
        out += digits.substr(whole);
    }
    switch (scale) {
        case -15:
            out += 'f';
            break;
        case -12:
            out += 'p';
            break;
        case -9:
            out += 'n';
            break;
        case -6:
            out += 'u';
            break;
        case -3:
            out += 'm';
            break;
        case 0:
            break;
        case 3:
            out += 'k';
            break;
        case 6:
            out += "Meg";
            break;
        case 9:
            out += 'G';
            break;
        case 12:
            out += 'T';
            break;
        default:
            out += 'e' + std::to_string(scale);
            break;
    }
    return std::u16string(out.begin(), out.end());
}

}  // namespace valconv
