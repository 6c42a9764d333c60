#include "import_counter.h"

#include <windows.h>

#include <atomic>

#include "import_table.h"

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
    for (const kit::ImportSlot& s : kit::import_slots(library)) {
        for (const Redirect& r : kRedirects) {
            if (_stricmp(s.dll.c_str(), r.dll) != 0 || s.function != r.name) continue;
            *r.original = *s.entry;
            patched_.push_back({s.entry, *s.entry});
            kit::set_import(s.entry, r.forwarder);
        }
    }
    reset();
}

ImportCounter::~ImportCounter() {
    for (const Patched& p : patched_) kit::set_import(p.slot, p.original);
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
