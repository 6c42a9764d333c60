/*
 * Resolves functions by name in whatever module handle PElectro stored last, so a new handle takes
 * effect at the next lookup.
 */
#include "frame/siblings.h"

#include "frame/state.h"
#include "platform/seam.h"

namespace wx {

StrVakToFloatFn find_str_vak_to_float() {
    return reinterpret_cast<StrVakToFloatFn>(
        platform::find_proc(state::value_library.load(), "StrVakToFloat"));
}

StrToStrVakFn find_str_to_str_vak() {
    return reinterpret_cast<StrToStrVakFn>(
        platform::find_proc(state::value_library.load(), "StrToStrVak"));
}

}  // namespace wx
