// Every export is a thin shell around the core: take the lock where the
// export takes one, run the core, leave the lock, and only then turn a broken
// limit into the host failure. The host's SEH handler unwinds through our
// frames without running destructors, so nothing may still be held or
// allocated when the failure is raised.
//
// The locked part runs inside platform::run_locked, whose frame leaves the
// lock when a host unwinds through it after a fault that no check could
// foresee (a count larger than the memory behind it, a pointer into memory
// that is not mapped). C++ exceptions never cross that frame: they are
// caught inside it and carried out as a flag. The step exports, CalCompo and
// CalOpera, have entries of their own instead (frame/locked_entry.h).
#pragma once

#include <type_traits>
#include <utility>

#include "frame/failure.h"
#include "platform/seam.h"

namespace wx {

namespace detail {

template <class Fn>
auto run_shell(Fn&& core) -> decltype(core()) {
    using Result = decltype(core());
    bool failed = false;
    if constexpr (std::is_void_v<Result>) {
        try {
            core();
        } catch (...) {
            failed = true;
        }
        if (failed) platform::raise_failure();
    } else {
        Result result{};
        try {
            result = core();
        } catch (...) {
            failed = true;
        }
        if (failed) platform::raise_failure();
        return result;
    }
}

}  // namespace detail

namespace detail {

template <class Result>
using Kept = std::conditional_t<std::is_void_v<Result>, bool, Result>;

// Runs part() under LibraryLock into `result`; true when a C++ exception (a
// broken limit) ended it, which is caught inside the locked frame.
template <class Fn, class Result = decltype(std::declval<Fn&>()())>
bool run_under_lock(Fn& part, Kept<Result>& result) {
    struct Call {
        Fn& part;
        Kept<Result>& result;
        bool failed;
    } call{part, result, false};
    platform::run_locked(
        [](void* context) noexcept {
            Call& c = *static_cast<Call*>(context);
            try {
                if constexpr (std::is_void_v<Result>)
                    c.part();
                else
                    c.result = c.part();
            } catch (...) {
                c.failed = true;
            }
        },
        &call);
    return call.failed;
}

}  // namespace detail

// Part of a call under LibraryLock. A broken limit inside comes out of it
// as a broken limit again, once the lock is left.
template <class Fn>
auto under_lock(Fn&& part) -> decltype(part()) {
    using Result = decltype(part());
    detail::Kept<Result> result{};
    if (detail::run_under_lock(part, result)) broken_limit();
    if constexpr (!std::is_void_v<Result>) return result;
}

// The whole call under LibraryLock.
template <class Fn>
auto locked(Fn&& core) -> decltype(core()) {
    using Result = decltype(core());
    detail::Kept<Result> result{};
    if (detail::run_under_lock(core, result)) platform::raise_failure();
    if constexpr (!std::is_void_v<Result>) return result;
}

// Exports that never take the lock themselves.
template <class Fn>
auto unlocked(Fn&& core) -> decltype(core()) {
    return detail::run_shell(std::forward<Fn>(core));
}

}  // namespace wx
