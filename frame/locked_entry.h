// The step exports (CalCompo, CalOpera) run for every element at every
// iteration of the host's solver, so their locked frame is the cheapest one
// we can build. Under Windows the export itself is a small entry in
// platform/win32/locked_entries_win32.cpp: it takes LibraryLock, hands the
// core a pointer to the call's arguments where the host left them, leaves
// the lock, and only then raises the failure. Its unwind data carries the
// handler that leaves the lock when a host unwinds through it after a fault.
//
// The arguments are not copied into a record: the x64 convention gives
// every argument an 8-byte slot, in order, starting at the 32-byte home
// area above the return address (the entry stores the four register
// arguments there, so none of the first four may be a floating-point one).
// A core's argument struct mirrors those slots. Measured under Wine here,
// copying CalCompo's 22 slots into a record cost nearly all of what the
// frame of its own had cost, whether the copy came before or after the lock
// was taken; the frame itself, with its call and handler, costs about as
// much as no frame at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/seam.h"

namespace wx {

// What a locked core hands back to its entry: the export's result, and
// whether a broken limit ended the call. Two bytes, so it comes back in a
// register.
struct LockedOutcome {
    std::uint8_t value;
    bool failed;
};

using LockedCore = LockedOutcome (*)(const void* arguments) noexcept;

// Runs the core part of a step export; no C++ exception leaves it.
template <class Fn>
LockedOutcome locked_outcome(Fn&& core) noexcept {
    try {
        return {core(), false};
    } catch (...) {
        return {0, true};
    }
}

// The entry for a build that has no entries of its own (the native build):
// the arguments as a record in the same layout.
inline std::uint8_t run_locked_entry(LockedCore core, const void* arguments) {
    platform::lock_enter();
    const LockedOutcome outcome = core(arguments);
    platform::lock_leave();
    if (outcome.failed) platform::raise_failure();
    return outcome.value;
}

// The slot of argument `index` (from 0) of an export's call.
constexpr std::size_t argument_slot(std::size_t index) { return 8 * index; }

}  // namespace wx
