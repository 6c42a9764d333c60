// The import table of a loaded module: one slot per imported function, the
// address the loader wrote into it and where it sits, so that a test or a
// benchmark can point a slot elsewhere and count what the module calls.
#pragma once

#include <string>
#include <vector>

#include "wexlon.h"

namespace kit {

struct ImportSlot {
    std::string dll;       // as the module names it, "KERNEL32.dll"
    std::string function;  // its name, or "#" and its ordinal
    void** entry;          // the slot the module calls through
};

std::vector<ImportSlot> import_slots(WxHandle module);

// Writes a slot, which may lie in memory the loader made read-only.
void set_import(void** entry, void* function);

}  // namespace kit
