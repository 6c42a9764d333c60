// Every export is a thin shell around the core: take the lock where the
// export takes one, run the core, leave the lock, and only then turn a broken
// limit into the host failure. The host's SEH handler unwinds through our
// frames without running destructors, so nothing may still be held or
// allocated when the failure is raised.
#pragma once

#include <type_traits>
#include <utility>

#include "frame/failure.h"
#include "platform/seam.h"

namespace wx {

namespace detail {

template <bool TakeLock, class Fn>
auto run_shell(Fn&& core) -> decltype(core()) {
    using Result = decltype(core());
    if constexpr (TakeLock) platform::lock_enter();
    bool failed = false;
    if constexpr (std::is_void_v<Result>) {
        try {
            core();
        } catch (...) {
            failed = true;
        }
        if constexpr (TakeLock) platform::lock_leave();
        if (failed) platform::raise_failure();
    } else {
        Result result{};
        try {
            result = core();
        } catch (...) {
            failed = true;
        }
        if constexpr (TakeLock) platform::lock_leave();
        if (failed) platform::raise_failure();
        return result;
    }
}

}  // namespace detail

// The whole call under LibraryLock.
template <class Fn>
auto locked(Fn&& core) -> decltype(core()) {
    return detail::run_shell<true>(std::forward<Fn>(core));
}

// Exports that never take the lock themselves.
template <class Fn>
auto unlocked(Fn&& core) -> decltype(core()) {
    return detail::run_shell<false>(std::forward<Fn>(core));
}

// Part of an unlocked export's call under LibraryLock, for the exports that
// hold it only while they run another export's core. A broken limit inside
// leaves the lock on the C++ unwind, before the shell raises the failure.
template <class Fn>
auto under_lock(Fn&& part) -> decltype(part()) {
    struct Held {
        Held() { platform::lock_enter(); }
        ~Held() { platform::lock_leave(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
    } held;
    return part();
}

}  // namespace wx
