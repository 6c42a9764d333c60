// The value library's two exports, linked into the native build under these
// names (valconv/exports.cpp is compiled with its functions renamed, so that
// a test program may export a value reader of its own under the real name).
#pragma once

#include <cstdint>

extern "C" double valconv_StrVakToFloat(const char16_t* text);
extern "C" std::uint8_t valconv_StrToStrVak(char16_t* buffer, std::int32_t capacity);
