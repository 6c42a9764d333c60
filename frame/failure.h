// A broken limit inside the core: an index outside a host array, a value
// that does not fit its target, an overflow. The core throws it; the export
// shell catches it, leaves the lock and raises the host failure.
#pragma once

namespace wx {

struct LimitBroken {};

[[noreturn]] inline void broken_limit() { throw LimitBroken{}; }

inline void require(bool within_limits) {
    if (!within_limits) broken_limit();
}

}  // namespace wx
