// Natively the guard is the address sanitizer's: every region is a heap
// block of exactly the bytes asked for, so a read or write one byte beyond
// it, or before the header, is reported at once.
#include "counted_array.h"

#include <new>

namespace kit {

GuardedRegion::GuardedRegion(std::size_t bytes) : bytes_(bytes) {
    base_ = ::operator new(bytes == 0 ? 1 : bytes);
    end_ = static_cast<unsigned char*>(base_) + bytes;
}

GuardedRegion::~GuardedRegion() { ::operator delete(base_); }

}  // namespace kit
