/*
 * Backs a region with whole pages followed by one no-access page; end_ is both the end of the
 * usable bytes and the start of that guard.
 */
#include "counted_array.h"

#include <windows.h>

#include <stdexcept>

namespace kit {

GuardedRegion::GuardedRegion(std::size_t bytes) : bytes_(bytes) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize;
    // With 4096-byte pages, 5000 bytes round up to 8192.
    const std::size_t usable = ((bytes + page - 1) / page) * page;
    const std::size_t total = (usable == 0 ? page : usable) + page;
    base_ = VirtualAlloc(nullptr, total, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base_ == nullptr) throw std::runtime_error("VirtualAlloc failed");
    unsigned char* guard = static_cast<unsigned char*>(base_) + total - page;
    DWORD old = 0;
    VirtualProtect(guard, page, PAGE_NOACCESS, &old);
    end_ = guard;
}

GuardedRegion::~GuardedRegion() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
}

}  // namespace kit
