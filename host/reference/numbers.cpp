#include "numbers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

namespace ref {

namespace {

bool starts_number(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-';
}

}  // namespace

std::optional<double> parse_spice_number(std::string_view text) {
    if (text.empty() || !starts_number(text[0])) return std::nullopt;
    const std::string copy(text);
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    if (end == copy.c_str() || !std::isfinite(value)) return std::nullopt;

    std::string rest(end);
    for (char& c : rest) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t used = 0;
    if (rest.rfind("meg", 0) == 0) {
        value *= 1e6;
        used = 3;
    } else if (!rest.empty()) {
        static constexpr struct {
            char letter;
            double scale;
        } kScales[] = {{'t', 1e12}, {'g', 1e9},  {'k', 1e3},   {'m', 1e-3},
                       {'u', 1e-6}, {'n', 1e-9}, {'p', 1e-12}, {'f', 1e-15}};
        for (const auto& s : kScales)
            if (rest[0] == s.letter) {
                value *= s.scale;
                used = 1;
            }
    }
    // Whatever follows the scale is a unit name: letters only.
    for (std::size_t i = used; i < rest.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(rest[i]))) return std::nullopt;
    return value;
}

}  // namespace ref
