// The floors' critical section under Windows: entered and left through a
// call, as the library's own lock is through its platform seam.
#include <windows.h>

#include "bench_host.h"

namespace bench {

namespace {

struct FloorLock {
    FloorLock() { InitializeCriticalSection(&section); }
    ~FloorLock() { DeleteCriticalSection(&section); }
    CRITICAL_SECTION section;
} floor_lock;

}  // namespace

void floor_enter() { EnterCriticalSection(&floor_lock.section); }
void floor_leave() { LeaveCriticalSection(&floor_lock.section); }

void floor_broken() {
    floor_leave();
    RaiseException(WX_FAILURE_CODE, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    __builtin_trap();
}

}  // namespace bench
