// Functions of the value library, looked up by name in ValueLibraryHandle
// anew at every call.
#pragma once

#include <cstdint>

#include "wexlon.h"

namespace wx {

// Reads a NUL-terminated text in engineering notation; NaN for a non-value.
using StrVakToFloatFn = double (*)(const WxChar* text);
// Normalises the value text in place within capacity units; 0 when the text
// is a value.
using StrToStrVakFn = std::uint8_t (*)(WxChar* buffer, std::int32_t capacity);

StrVakToFloatFn find_str_vak_to_float();
StrToStrVakFn find_str_to_str_vak();

}  // namespace wx
