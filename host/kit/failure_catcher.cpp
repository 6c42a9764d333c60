#include "failure_catcher.h"

#include <windows.h>

#include <csetjmp>
#include <cstdio>

#include "wexlon.h"

namespace kit {

namespace {

thread_local std::jmp_buf* armed_jump = nullptr;
thread_local DWORD caught_code = 0;

// Errors only (severity bits 11): the library's failure and real faults.
// C++ exceptions, thread naming and debug output pass through.
LONG CALLBACK catch_errors(EXCEPTION_POINTERS* info) {
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (armed_jump == nullptr || (code >> 30) != 3) return EXCEPTION_CONTINUE_SEARCH;
    caught_code = code;
    std::jmp_buf* target = armed_jump;
    armed_jump = nullptr;
    std::longjmp(*target, 1);
}

void install_handler() {
    static const PVOID handler = AddVectoredExceptionHandler(1, catch_errors);
    (void)handler;
}

struct Watchdog {
    HANDLE done;
    unsigned timeout_ms;
};

DWORD WINAPI watchdog_main(void* param) {
    auto* dog = static_cast<Watchdog*>(param);
    if (WaitForSingleObject(dog->done, dog->timeout_ms) == WAIT_TIMEOUT) {
        std::fprintf(stderr, "kit: a guarded call hung for %u ms; ending the test\n",
                     dog->timeout_ms);
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 86);
    }
    return 0;
}

Caught caught() {
    const DWORD code = caught_code;
    return {code == WX_FAILURE_CODE ? Outcome::Raised : Outcome::Fault,
            static_cast<std::uint32_t>(code)};
}

// Kept out of line so that the jump buffer's frame is this function's.
// Guards nest: a guarded call inside a guarded run jumps back to its own
// frame, and the run's guard is armed again when the call ends, whether it
// returns, is caught or throws a C++ exception.
__attribute__((noinline)) Caught run_with_jump(const std::function<void()>& call) {
    std::jmp_buf jump;
    struct Rearm {
        std::jmp_buf* outer = armed_jump;
        ~Rearm() { armed_jump = outer; }
    } rearm;
    caught_code = 0;
    if (setjmp(jump) == 0) {
        armed_jump = &jump;
        call();
        return {Outcome::Returned, 0};
    }
    return caught();
}

__attribute__((noinline)) Caught run_with_plain_jump(const std::function<void()>& call) {
    std::jmp_buf jump;
    caught_code = 0;
    if (_setjmp(jump, nullptr) == 0) {
        armed_jump = &jump;
        call();
        armed_jump = nullptr;
        return {Outcome::Returned, 0};
    }
    return caught();
}

}  // namespace

Caught call_guarded(const std::function<void()>& call, unsigned timeout_ms) {
    install_handler();
    if (timeout_ms == 0) return run_with_jump(call);
    Watchdog dog{CreateEventW(nullptr, TRUE, FALSE, nullptr), timeout_ms};
    HANDLE watcher = CreateThread(nullptr, 0, watchdog_main, &dog, 0, nullptr);
    const Caught caught = run_with_jump(call);
    SetEvent(dog.done);
    WaitForSingleObject(watcher, INFINITE);
    CloseHandle(watcher);
    CloseHandle(dog.done);
    return caught;
}

Caught call_guarded_without_unwinding(const std::function<void()>& call) {
    install_handler();
    return run_with_plain_jump(call);
}

namespace {

DWORD WINAPI run_call(void* param) {
    (*static_cast<const std::function<void()>*>(param))();
    return 0;
}

}  // namespace

bool finishes_on_other_thread(const std::function<void()>& call, unsigned timeout_ms) {
    // The function object must outlive a call that never finishes.
    auto* kept = new std::function<void()>(call);
    HANDLE thread = CreateThread(nullptr, 0, run_call, kept, 0, nullptr);
    const bool finished = WaitForSingleObject(thread, timeout_ms) == WAIT_OBJECT_0;
    CloseHandle(thread);
    if (finished) delete kept;
    return finished;
}

}  // namespace kit
