// This program stands in for a value library that lacks StrToStrVak: it
// exports StrVakToFloat alone, so that its module can be handed to the
// library as "valconv.dll".
#include <limits>

extern "C" __declspec(dllexport) double StrVakToFloat(const char16_t*) {
    return std::numeric_limits<double>::quiet_NaN();
}
