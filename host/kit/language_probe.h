// The language the library holds shows only in a text fetched by an export
// that takes no language of its own: the unit of a variable inductor's
// adjustment control (TypeCompoVisual). The library must be connected to a
// value library for it.
#pragma once

#include <string>

#include "library.h"

namespace kit {

std::u16string active_language_unit(const Library& library);

}  // namespace kit
