// A broken limit inside the core: an index outside a host array, a value
// that does not fit its target, an overflow. The core throws it; the export
// shell catches it, leaves the lock and raises the host failure.
#pragma once

#include <cstdint>

namespace wx {

struct LimitBroken {};

[[noreturn]] inline void broken_limit() { throw LimitBroken{}; }

inline void require(bool within_limits) {
    if (!within_limits) broken_limit();
}

// Windows never maps the lowest 64 KiB of an address space: a pointer into
// them (null included) is a host's mistake that the library can see before
// the access.
inline constexpr std::uintptr_t kLowestMappedAddress = 0x10000;

inline void require_address(const void* address) {
    require(reinterpret_cast<std::uintptr_t>(address) >= kLowestMappedAddress);
}

}  // namespace wx
