// The two conversions that the host and Wexlon.dll call by name.
#include <cstdint>
#include <limits>
#include <new>

#include "engineering.h"

#define VALCONV_API extern "C" __declspec(dllexport)

namespace {

// StrToStrVak's answers: 0 is a value; anything else leaves the buffer as
// it was.
constexpr std::uint8_t kValue = 0;
constexpr std::uint8_t kNotAValue = 1;
constexpr std::uint8_t kNoRoom = 2;  // a value whose normal form needs more room

}  // namespace

VALCONV_API double StrVakToFloat(const char16_t* text) {
    constexpr double not_a_value = std::numeric_limits<double>::quiet_NaN();
    if (text == nullptr) return not_a_value;
    try {
        const std::optional<double> value = valconv::read_value(text);
        return value ? *value : not_a_value;
    } catch (const std::bad_alloc&) {
        return not_a_value;
    }
}

VALCONV_API std::uint8_t StrToStrVak(char16_t* buffer, std::int32_t capacity) {
    if (buffer == nullptr || capacity <= 0) return kNotAValue;
    const auto room = static_cast<std::size_t>(capacity);
    // The text has to end within the buffer; nothing beyond it is read.
    std::size_t length = 0;
    while (length < room && buffer[length] != 0) ++length;
    if (length == room) return kNotAValue;
    try {
        const std::optional<double> value = valconv::read_value({buffer, length});
        if (!value) return kNotAValue;
        const std::u16string normal = valconv::normal_form(*value);
        if (normal.size() >= room) return kNoRoom;
        normal.copy(buffer, normal.size());
        buffer[normal.size()] = 0;
        return kValue;
    } catch (const std::bad_alloc&) {
        return kNotAValue;
    }
}
