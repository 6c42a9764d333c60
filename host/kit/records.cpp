#include "records.h"

namespace kit {

HostModuleEntry module_entry(std::u16string_view name, std::uint64_t handle,
                             std::uint16_t flags) {
    HostModuleEntry entry = patterned<HostModuleEntry>();
    set_area_text(entry.ModuleName, name);
    entry.ModuleHandle = handle;
    entry.Flags = flags;
    return entry;
}

}  // namespace kit
