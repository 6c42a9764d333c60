/*
 * Walks the import directory of a loaded 64-bit module and returns the name and address of each
 * slot, and overwrites single slots. Offsets are added to the module's base, so the image must be
 * mapped by the loader, not read as a raw file.
 */
#include "import_table.h"

#include <windows.h>

namespace kit {

std::vector<ImportSlot> import_slots(WxHandle module) {
    std::vector<ImportSlot> slots;
    auto* base = static_cast<unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return slots;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name != 0; ++d) {
        const char* dll = reinterpret_cast<const char*>(base + d->Name);
        // The loader overwrites FirstThunk with function addresses, while OriginalFirstThunk keeps
        // the names; both are walked in step to pair them.
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + d->OriginalFirstThunk);
        auto* entries = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++entries) {
            std::string function;
            // An import by ordinal has no name: ordinal 17 becomes "#17".
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) {
                function = '#';
                function += std::to_string(IMAGE_ORDINAL64(names->u1.Ordinal));
            } else {
                const auto* by_name =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                function = reinterpret_cast<const char*>(by_name->Name);
            }
            slots.push_back({dll, function, reinterpret_cast<void**>(&entries->u1.Function)});
        }
    }
    return slots;
}

void set_import(void** entry, void* function) {
    DWORD old = 0;
    // The slot may lie in a read-only page, so it is made writable for the store and then gets its
    // former protection back.
    VirtualProtect(entry, sizeof(void*), PAGE_READWRITE, &old);
    *entry = function;
    VirtualProtect(entry, sizeof(void*), old, &old);
}

}  // namespace kit
