// Counts every call that a loaded Wexlon.dll makes through its import
// table. The library links its C and C++ runtimes statically, so its
// operator new, its malloc and everything else it asks of the system end in
// an import of msvcrt.dll, KERNEL32, USER32 or GDI32: each import slot is
// pointed at a small counting thunk that then jumps on to the real function,
// and every slot is put back when the counter goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "wexlon.h"

namespace kit {

class ImportCalls {
public:
    explicit ImportCalls(WxHandle library);
    ~ImportCalls();
    ImportCalls(const ImportCalls&) = delete;
    ImportCalls& operator=(const ImportCalls&) = delete;

    void reset();

    struct Count {
        std::string name;  // "msvcrt.dll!malloc"
        std::uint64_t calls;
    };
    // The imports called since the last reset, in import-table order.
    std::vector<Count> called() const;
    std::uint64_t calls_of(const std::string& function) const;
    // Calls of every heap allocator the library imports.
    std::uint64_t heap_allocations() const;
    // The heap allocators found in the import table ("malloc", "calloc"...).
    std::vector<std::string> allocators() const;
    std::size_t slots() const { return slots_.size(); }

private:
    struct Slot {
        std::string dll;
        std::string function;
        void** entry;
        void* original;
    };
    std::vector<Slot> slots_;
    void* thunks_ = nullptr;
    std::unique_ptr<std::uint64_t[]> counts_;
};

}  // namespace kit
