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
// caught inside it and carried out as a value.
#pragma once

#include <exception>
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

// Part of a call under LibraryLock. A broken limit inside comes out of it,
// as the same C++ exception, only once the lock is left.
template <class Fn>
auto under_lock(Fn&& part) -> decltype(part()) {
    using Result = decltype(part());
    using Kept = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    struct Call {
        Fn& part;
        Kept result{};
        std::exception_ptr error{};
    } call{part};
    platform::run_locked(
        [](void* context) noexcept {
            Call& c = *static_cast<Call*>(context);
            try {
                if constexpr (std::is_void_v<Result>)
                    c.part();
                else
                    c.result = c.part();
            } catch (...) {
                c.error = std::current_exception();
            }
        },
        &call);
    if (call.error) std::rethrow_exception(call.error);
    if constexpr (!std::is_void_v<Result>) return std::move(call.result);
}

// The whole call under LibraryLock.
template <class Fn>
auto locked(Fn&& core) -> decltype(core()) {
    return detail::run_shell([&] { return under_lock(core); });
}

// Exports that never take the lock themselves.
template <class Fn>
auto unlocked(Fn&& core) -> decltype(core()) {
    return detail::run_shell(std::forward<Fn>(core));
}

}  // namespace wx
