#include "regional_settings.h"

#include <windows.h>

namespace kit {

std::wstring DecimalSeparator::current() {
    wchar_t text[8] = {};
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, text, 8);
    return text;
}

void DecimalSeparator::set(const wchar_t* separator) {
    SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator);
}

DecimalSeparator::DecimalSeparator(const wchar_t* separator) : previous_(current()) {
    set(separator);
}

DecimalSeparator::~DecimalSeparator() { set(previous_.c_str()); }

}  // namespace kit
