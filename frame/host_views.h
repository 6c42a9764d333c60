// Views of the host's memory. The core reaches a host array only through
// HostArray, which checks every index against the element count before the
// element is touched, and reads texts in records only up to their area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "frame/failure.h"
#include "wexlon.h"

namespace wx {

inline const WxArrayHeader* array_header(const void* first) {
    return reinterpret_cast<const WxArrayHeader*>(static_cast<const unsigned char*>(first) -
                                                  sizeof(WxArrayHeader));
}

// A counted array whose header would lie in the lowest 64 KiB is a broken
// limit.
inline void require_array_address(const void* first) {
    require(reinterpret_cast<std::uintptr_t>(first) >=
            kLowestMappedAddress + sizeof(WxArrayHeader));
}

// The element count of a counted array; a null pointer is an empty array and
// a negative count holds nothing.
inline std::int64_t array_count(const void* first) {
    // One comparison on the way of every access: null lies below the limit.
    if (reinterpret_cast<std::uintptr_t>(first) < kLowestMappedAddress + sizeof(WxArrayHeader))
        [[unlikely]] {
        if (first == nullptr) return 0;
        broken_limit();
    }
    const std::int64_t count = array_header(first)->Count;
    return count < 0 ? 0 : count;
}

// A counted array that the host passes by reference: the address of its
// variable holding the pointer to element 0, read again at each use.
template <class T>
class HostArray {
public:
    explicit HostArray(T* const* reference) : reference_(reference) {}

    // A null reference, like a null pointer in the host's variable, is an
    // empty array.
    T* first() const {
        if (reinterpret_cast<std::uintptr_t>(reference_) < kLowestMappedAddress) [[unlikely]] {
            if (reference_ == nullptr) return nullptr;
            broken_limit();
        }
        return *reference_;
    }
    std::int64_t size() const { return array_count(first()); }
    bool contains(std::int64_t index) const { return index >= 0 && index < size(); }

    // The host's variable is read once per access: the element is the one
    // of the array whose count was checked.
    T& at(std::int64_t index) const {
        T* const elements = first();
        require(index >= 0 && index < array_count(elements));
        return elements[index];
    }

private:
    T* const* reference_;
};

// A counted array passed by value: the pointer to element 0 itself.
template <class T>
class HostArrayByValue {
public:
    explicit HostArrayByValue(T* first) : first_(first) {}

    T* first() const { return first_; }
    std::int64_t size() const { return array_count(first_); }

    T& at(std::int64_t index) const {
        require(index >= 0 && index < size());
        return first_[index];
    }

private:
    T* first_;
};

// A text in a fixed area of a record: up to its first NUL, never beyond the
// area.
template <std::size_t N>
std::u16string_view area_text(const WxChar (&area)[N]) {
    std::size_t length = 0;
    while (length < N && area[length] != 0) ++length;
    return {area, length};
}

// Compares a module's file name with a lower-case name, turning only the
// letters A to Z into a to z. The step computation walks the module list at
// every call, so a name that differs is left at its first differing unit
// instead of being measured first; a NUL in the area never equals a unit of
// the name, so a shorter file name differs there.
inline bool module_name_is(const HostModuleEntry& entry, std::u16string_view lower_name) {
    constexpr std::size_t area = sizeof(HostModuleEntry::ModuleName) / sizeof(WxChar);
    if (lower_name.size() > area) return false;
    if (lower_name.empty()) return entry.ModuleName[0] == 0;
    // Most names in a module list differ at their first unit; the host
    // writes most in small letters already, so the name that matches is
    // compared as a block.
    const auto folded = [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
    };
    if (folded(entry.ModuleName[0]) != lower_name[0]) return false;
    if (std::memcmp(entry.ModuleName, lower_name.data(), lower_name.size() * sizeof(WxChar)) == 0)
        return lower_name.size() == area || entry.ModuleName[lower_name.size()] == 0;
    for (std::size_t i = 1; i < lower_name.size(); ++i) {
        if (folded(entry.ModuleName[i]) != lower_name[i]) return false;
    }
    return lower_name.size() == area || entry.ModuleName[lower_name.size()] == 0;
}

}  // namespace wx
