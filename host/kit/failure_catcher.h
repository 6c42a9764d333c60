// Catches what an export raises the way a host's SEH handler does: a
// vectored handler takes the library's failure (or a fault) and jumps back
// with an unwinding longjmp. A watchdog ends the process when the call or
// its unwind hangs, so that a hang fails the test instead of the suite.
#pragma once

#include <cstdint>
#include <functional>

namespace kit {

enum class Outcome { Returned, Raised, Fault };

struct Caught {
    Outcome outcome;
    std::uint32_t code;  // the exception code, 0 when the call returned
};

// A timeout of 0 runs the call without a watchdog: a host's whole run of
// many library calls under one guard, so that no call pays for a guard of
// its own. Guards nest (a guarded call inside a guarded run).
Caught call_guarded(const std::function<void()>& call, unsigned timeout_ms = 20000);

inline bool raises_failure(const std::function<void()>& call) {
    return call_guarded(call).outcome == Outcome::Raised;
}

inline bool returns_normally(const std::function<void()>& call) {
    return call_guarded(call).outcome == Outcome::Returned;
}

// The same catch with a longjmp that unwinds nothing (a jump buffer set
// without a frame): no handler of the frames in between runs, and whatever
// they held stays held. No watchdog.
Caught call_guarded_without_unwinding(const std::function<void()>& call);

inline const char* outcome_name(Outcome outcome) {
    switch (outcome) {
        case Outcome::Returned:
            return "returned";
        case Outcome::Raised:
            return "raised the library failure";
        case Outcome::Fault:
            return "faulted";
    }
    return "?";
}

// Runs a call on a second thread and tells whether it finished in time.
// A critical section is re-entrant on its own thread, so only another
// thread shows that the library lock is free.
bool finishes_on_other_thread(const std::function<void()>& call, unsigned timeout_ms = 5000);

}  // namespace kit
