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

// The power of ten of a scale suffix; nothing when the text is no suffix.
std::optional<int> suffix_scale(std::u16string_view suffix) {
    if (suffix.empty()) return 0;
    if (suffix.size() == 3 && lower(suffix[0]) == u'm' && lower(suffix[1]) == u'e' &&
        lower(suffix[2]) == u'g')
        return 6;
    if (suffix.size() != 1) return std::nullopt;
    switch (suffix[0]) {
        case u'f':
            return -15;
        case u'p':
            return -12;
        case u'n':
            return -9;
        case u'u':
        case u'\u00B5':
            return -6;
        case u'm':
            return -3;
        case u'k':
            return 3;
        case u'M':
            return 6;
        case u'G':
            return 9;
        case u'T':
            return 12;
        default:
            return std::nullopt;
    }
}

bool is_letter(char16_t unit) {
    return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}

// A letter that SPICE reads as a scale factor in either case, or as an
// exponent: unit letters may not start with one, since the reading would
// then differ from SPICE's ("1F", "1mm", "1K" stay no value).
bool scale_like(char16_t unit) {
    switch (lower(unit)) {
        case u'f':
        case u'p':
        case u'n':
        case u'u':
        case u'm':
        case u'k':
        case u'g':
        case u't':
        case u'e':
            return true;
        default:
            return false;
    }
}

// The suffix without the unit letters that may follow it ("mH", "kohm",
// "Hz", "MegHz"): ASCII letters, not starting with a scale-like letter.
std::u16string_view unit_free(std::u16string_view rest) {
    std::size_t suffix = 0;
    if (rest.size() >= 3 && lower(rest[0]) == u'm' && lower(rest[1]) == u'e' &&
        lower(rest[2]) == u'g')
        suffix = 3;
    else if (!rest.empty() && suffix_scale(rest.substr(0, 1)))
        suffix = 1;
    const std::u16string_view unit = rest.substr(suffix);
    if (unit.empty() || scale_like(unit[0])) return rest;
    for (char16_t c : unit)
        if (!is_letter(c)) return rest;
    return rest.substr(0, suffix);
}

// Digits of an exponent, saturating far beyond any double's range.
constexpr std::int64_t kExponentCeiling = 1'000'000'000'000;

}  // namespace

std::optional<double> read_value(std::u16string_view text) {
    // The number is rebuilt in ASCII with a point, so that the conversion
    // never depends on the process's C locale.
    std::string ascii;
    std::size_t at = 0;
    const std::size_t end = text.size();
    if (at < end && (text[at] == u'+' || text[at] == u'-')) {
        if (text[at] == u'-') ascii += '-';
        ++at;
    }
    std::size_t mantissa_digits = 0;
    for (; at < end && is_digit(text[at]); ++at, ++mantissa_digits)
        ascii += static_cast<char>(text[at]);
    if (at < end && text[at] == u'.') {
        ascii += '.';
        for (++at; at < end && is_digit(text[at]); ++at, ++mantissa_digits)
            ascii += static_cast<char>(text[at]);
    }
    if (mantissa_digits == 0) return std::nullopt;

    std::int64_t exponent = 0;
    if (at < end && (text[at] == u'e' || text[at] == u'E')) {
        ++at;
        bool negative = false;
        if (at < end && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
        std::size_t exponent_digits = 0;
        for (; at < end && is_digit(text[at]); ++at, ++exponent_digits)
            exponent = std::min(exponent * 10 + (text[at] - u'0'), kExponentCeiling);
        if (exponent_digits == 0) return std::nullopt;
        if (negative) exponent = -exponent;
    }

    const std::optional<int> scale = suffix_scale(unit_free(text.substr(at)));
    if (!scale) return std::nullopt;
    exponent += *scale;

    // Beyond the mantissa's length plus 400 the number is certainly zero or
    // infinite; the bound keeps the exponent text short.
    const auto bound = static_cast<std::int64_t>(ascii.size()) + 400;
    exponent = std::clamp(exponent, -bound, bound);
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
