/*
 * Redirects a loaded library's import slots through generated code that counts each call and then
 * jumps to the real function. The constructor copies the slots, writes one thunk per slot and only
 * then patches the table; the destructor puts the original pointers back. slots_, counts_ and the
 * thunks share one index, so slot i is counted in counts_[i]. Calls that the imported functions
 * make inside their own modules are not seen.
 */
#include "import_calls.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "import_table.h"

namespace kit {

namespace {

// Every function through which the library could take memory from a heap.
// Whatever of these the import table holds is counted as an allocation.
const char* const kAllocators[] = {"malloc",
                                   "calloc",
                                   "realloc",
                                   "_strdup",
                                   "_wcsdup",
                                   "_aligned_malloc",
                                   "_aligned_realloc",
                                   "_expand",
                                   "HeapAlloc",
                                   "HeapReAlloc",
                                   "LocalAlloc",
                                   "LocalReAlloc",
                                   "GlobalAlloc",
                                   "GlobalReAlloc",
                                   "VirtualAlloc",
                                   "RtlAllocateHeap",
                                   "RtlReAllocateHeap",
                                   "CoTaskMemAlloc"};

// Names must match exactly, so an import by ordinal, listed as a number sign and digits, is not
// recognised as an allocator.
bool is_allocator(const std::string& function) {
    return std::any_of(std::begin(kAllocators), std::end(kAllocators),
                       [&](const char* a) { return function == a; });
}

// mov r11, counter; lock inc qword [r11]; mov r11, target; jmp r11.
// r11 is a scratch register of the Win64 convention that carries no
// argument, so the real function sees its call exactly as it was made.
constexpr std::size_t kThunkBytes = 32;

// The code takes 10 + 4 + 10 + 3 = 27 bytes; the remaining 5 of the 32 are filled with int3. The
// counter's address is built into the code, so the counter must not move while the thunk is in
// use.
void write_thunk(unsigned char* at, std::uint64_t* counter, void* target) {
    const auto counter_address = reinterpret_cast<std::uint64_t>(counter);
    const auto target_address = reinterpret_cast<std::uint64_t>(target);
    unsigned char* p = at;
    *p++ = 0x49, *p++ = 0xBB;
    std::memcpy(p, &counter_address, 8), p += 8;
    *p++ = 0xF0, *p++ = 0x49, *p++ = 0xFF, *p++ = 0x03;
    *p++ = 0x49, *p++ = 0xBB;
    std::memcpy(p, &target_address, 8), p += 8;
    *p++ = 0x41, *p++ = 0xFF, *p++ = 0xE3;
    while (p < at + kThunkBytes) *p++ = 0xCC;
}

}  // namespace

ImportCalls::ImportCalls(WxHandle library) {
    // Reads each slot's current pointer before patching, since the thunks jump to it and the
    // destructor restores it.
    for (const kit::ImportSlot& s : kit::import_slots(library))
        slots_.push_back({s.dll, s.function, s.entry, *s.entry});
    if (slots_.empty()) throw std::runtime_error("the library has no import table");

    counts_ = std::make_unique<std::uint64_t[]>(slots_.size());
    thunks_ = VirtualAlloc(nullptr, slots_.size() * kThunkBytes, MEM_COMMIT | MEM_RESERVE,
                           PAGE_READWRITE);
    if (thunks_ == nullptr) throw std::runtime_error("no memory for the counting thunks");
    auto* code = static_cast<unsigned char*>(thunks_);
    for (std::size_t i = 0; i < slots_.size(); ++i)
        write_thunk(code + i * kThunkBytes, &counts_[i], slots_[i].original);
    DWORD old = 0;
    // The pages are writable only while the thunks are written. They must be executable and
    // flushed before a slot points at them, because another thread may call through it at once.
    VirtualProtect(thunks_, slots_.size() * kThunkBytes, PAGE_EXECUTE_READ, &old);
    FlushInstructionCache(GetCurrentProcess(), thunks_, slots_.size() * kThunkBytes);
    for (std::size_t i = 0; i < slots_.size(); ++i)
        kit::set_import(slots_[i].entry, code + i * kThunkBytes);
    // Drops calls counted while the slots were being switched.
    reset();
}

ImportCalls::~ImportCalls() {
    // Slots go back before the thunks are freed; otherwise a library call would jump into released
    // memory.
    for (const Slot& s : slots_) kit::set_import(s.entry, s.original);
    VirtualFree(thunks_, 0, MEM_RELEASE);
}

void ImportCalls::reset() {
    // The thunks change the counters behind the compiler's back, so volatile forces real memory
    // accesses here and in the readers.
    for (std::size_t i = 0; i < slots_.size(); ++i)
        reinterpret_cast<volatile std::uint64_t&>(counts_[i]) = 0;
}

std::vector<ImportCalls::Count> ImportCalls::called() const {
    std::vector<Count> out;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const std::uint64_t n = reinterpret_cast<const volatile std::uint64_t&>(counts_[i]);
        if (n == 0) continue;
        std::string name = slots_[i].dll;
        name += '!';
        name += slots_[i].function;
        out.push_back({name, n});
    }
    return out;
}

// Adds up every slot with this name, whichever DLL it is imported from.
std::uint64_t ImportCalls::calls_of(const std::string& function) const {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].function == function)
            n += reinterpret_cast<const volatile std::uint64_t&>(counts_[i]);
    return n;
}

std::uint64_t ImportCalls::heap_allocations() const {
    std::uint64_t n = 0;
    for (const std::string& a : allocators()) n += calls_of(a);
    return n;
}

std::vector<std::string> ImportCalls::allocators() const {
    std::vector<std::string> out;
    for (const Slot& s : slots_)
        if (is_allocator(s.function)) out.push_back(s.function);
    return out;
}

}  // namespace kit
