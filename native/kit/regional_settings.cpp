/*
 * Swaps the native host's decimal separator for the lifetime of an object: the constructor saves
 * the current one before setting its own, and the destructor restores it.
 */
#include "regional_settings.h"

#include "platform/native/native_host.h"

namespace kit {

std::wstring DecimalSeparator::current() {
    return std::wstring(1, static_cast<wchar_t>(wx::native::current_decimal_separator()));
}

void DecimalSeparator::set(const wchar_t* separator) {
    wx::native::set_decimal_separator(static_cast<char16_t>(separator[0]));
}

DecimalSeparator::DecimalSeparator(const wchar_t* separator) : previous_(current()) {
    set(separator);
}

DecimalSeparator::~DecimalSeparator() { set(previous_.c_str()); }

}  // namespace kit
