// Counted arrays as the host keeps them: a 16-byte header before element 0
// (reference count and element count), placed so that the byte after the
// last element is a no-access page. Any overrun faults at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "wexlon.h"

namespace kit {

// Memory whose last usable byte is followed by a no-access guard page.
class GuardedRegion {
public:
    explicit GuardedRegion(std::size_t bytes);
    ~GuardedRegion();
    GuardedRegion(const GuardedRegion&) = delete;
    GuardedRegion& operator=(const GuardedRegion&) = delete;

    // The first byte of the `bytes` usable bytes that end at the guard.
    unsigned char* end_aligned() const { return end_ - bytes_; }
    std::size_t bytes() const { return bytes_; }

private:
    void* base_ = nullptr;
    unsigned char* end_ = nullptr;
    std::size_t bytes_ = 0;
};

template <class T>
class CountedArray {
public:
    // count elements, every byte set to fill, the header's reference count
    // and the host's own 4 header bytes set as given.
    explicit CountedArray(std::size_t count, unsigned char fill = 0xA5, std::int32_t ref_count = 1)
        : region_(sizeof(WxArrayHeader) + count * sizeof(T)) {
        // The region's fresh pages are zero already: leaving them untouched
        // keeps the parts of large records that nobody writes out of memory.
        if (fill != 0) std::memset(region_.end_aligned(), fill, region_.bytes());
        header()->RefCount = ref_count;
        header()->Count = static_cast<std::int64_t>(count);
        first_ = reinterpret_cast<T*>(region_.end_aligned() + sizeof(WxArrayHeader));
    }

    T* data() const { return first_; }
    std::size_t size() const { return static_cast<std::size_t>(header()->Count); }
    T& operator[](std::size_t i) const { return first_[i]; }

    // The host's variable holding the element pointer, as passed by reference.
    T* const* ref() const { return &first_; }
    WxArrayHeader* header() const {
        return reinterpret_cast<WxArrayHeader*>(region_.end_aligned());
    }

    // Makes the header claim another element count (the memory stays).
    void claim_count(std::int64_t count) { header()->Count = count; }

private:
    GuardedRegion region_;
    T* first_ = nullptr;
};

// The host variable of an absent array.
template <class T>
struct NullArray {
    T* first = nullptr;
    T* const* ref() const { return &first; }
};

// A plain buffer (text, record) ending at a guard page.
template <class T>
class GuardedBuffer {
public:
    explicit GuardedBuffer(std::size_t count, unsigned char fill = 0xA5)
        : region_(count * sizeof(T)) {
        std::memset(region_.end_aligned(), fill, region_.bytes());
    }
    T* data() const { return reinterpret_cast<T*>(region_.end_aligned()); }
    std::size_t size() const { return region_.bytes() / sizeof(T); }
    T& operator[](std::size_t i) const { return data()[i]; }

private:
    GuardedRegion region_;
};

}  // namespace kit
