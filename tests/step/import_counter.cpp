#include "import_counter.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace steptest {

namespace {

std::atomic<std::size_t> allocation_count{0};
std::atomic<std::size_t> locale_count{0};
std::atomic<std::size_t> text_count{0};

using MallocFn = void* (*)(std::size_t);
using CallocFn = void* (*)(std::size_t, std::size_t);
using ReallocFn = void* (*)(void*, std::size_t);
using GetLocaleInfoWFn = int(WINAPI*)(LCID, LCTYPE, LPWSTR, int);
using LoadStringWFn = int(WINAPI*)(HINSTANCE, UINT, LPWSTR, int);

MallocFn real_malloc = nullptr;
CallocFn real_calloc = nullptr;
ReallocFn real_realloc = nullptr;
GetLocaleInfoWFn real_get_locale_info = nullptr;
LoadStringWFn real_load_string = nullptr;

void* counting_malloc(std::size_t size) {
    ++allocation_count;
    return real_malloc(size);
}
void* counting_calloc(std::size_t n, std::size_t size) {
    ++allocation_count;
    return real_calloc(n, size);
}
void* counting_realloc(void* block, std::size_t size) {
    ++allocation_count;
    return real_realloc(block, size);
}
int WINAPI counting_get_locale_info(LCID locale, LCTYPE type, LPWSTR data, int size) {
    ++locale_count;
    return real_get_locale_info(locale, type, data, size);
}
int WINAPI counting_load_string(HINSTANCE module, UINT id, LPWSTR buffer, int size) {
    ++text_count;
    return real_load_string(module, id, buffer, size);
}

struct Redirect {
    const char* dll;
    const char* name;
    void* forwarder;
    void** original;
};

const Redirect kRedirects[] = {
    {"msvcrt.dll", "malloc", reinterpret_cast<void*>(counting_malloc),
     reinterpret_cast<void**>(&real_malloc)},
    {"msvcrt.dll", "calloc", reinterpret_cast<void*>(counting_calloc),
     reinterpret_cast<void**>(&real_calloc)},
    {"msvcrt.dll", "realloc", reinterpret_cast<void*>(counting_realloc),
     reinterpret_cast<void**>(&real_realloc)},
    {"kernel32.dll", "GetLocaleInfoW", reinterpret_cast<void*>(counting_get_locale_info),
     reinterpret_cast<void**>(&real_get_locale_info)},
    {"user32.dll", "LoadStringW", reinterpret_cast<void*>(counting_load_string),
     reinterpret_cast<void**>(&real_load_string)},
};

}  // namespace

ImportCounter::ImportCounter(WxHandle library) {
    auto* base = static_cast<unsigned char*>(library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         d->Name != 0; ++d) {
        const char* dll = reinterpret_cast<const char*>(base + d->Name);
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL64(names->u1.Ordinal)) continue;
            const auto* by_name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            for (const Redirect& r : kRedirects) {
                if (_stricmp(dll, r.dll) != 0 ||
                    std::strcmp(reinterpret_cast<const char*>(by_name->Name), r.name) != 0)
                    continue;
                void** slot = reinterpret_cast<void**>(&slots->u1.Function);
                DWORD old = 0;
                VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old);
                *r.original = *slot;
                patched_.push_back({slot, *slot});
                *slot = r.forwarder;
                VirtualProtect(slot, sizeof(void*), old, &old);
            }
        }
    }
    reset();
}

ImportCounter::~ImportCounter() {
    for (const Patched& p : patched_) {
        DWORD old = 0;
        VirtualProtect(p.slot, sizeof(void*), PAGE_READWRITE, &old);
        *p.slot = p.original;
        VirtualProtect(p.slot, sizeof(void*), old, &old);
    }
}

void ImportCounter::reset() {
    allocation_count = 0;
    locale_count = 0;
    text_count = 0;
}

std::size_t ImportCounter::allocations() const { return allocation_count; }
std::size_t ImportCounter::locale_reads() const { return locale_count; }
std::size_t ImportCounter::text_loads() const { return text_count; }

}  // namespace steptest
