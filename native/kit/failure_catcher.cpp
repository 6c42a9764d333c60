// Natively the library's failure lands on a setjmp point that the kit arms
// for the call (see platform/native/native_host.h). A fault is the address
// sanitizer's to report: it ends the program with its report. A watchdog
// ends the process when a call hangs.
#include "failure_catcher.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/native/native_host.h"
#include "wexlon.h"

namespace kit {

namespace {

class Watchdog {
public:
    explicit Watchdog(unsigned timeout_ms)
        : thread_([this, timeout_ms] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                     [this] { return done_; })) {
                  std::fprintf(stderr, "kit: a guarded call hung for %u ms; ending the test\n",
                               timeout_ms);
                  std::fflush(stderr);
                  _exit(86);
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

// Kept out of line so that the landing's frame is this function's.
__attribute__((noinline)) Caught run_with_landing(const std::function<void()>& call) {
    std::jmp_buf landing;
    if (setjmp(landing) == 0) {
        wx::native::arm_failure_landing(&landing);
        call();
        wx::native::arm_failure_landing(nullptr);
        return {Outcome::Returned, 0};
    }
    return {Outcome::Raised, WX_FAILURE_CODE};
}

}  // namespace

Caught call_guarded(const std::function<void()>& call, unsigned timeout_ms) {
    // A timeout of 0 runs the call without a watchdog, as on Windows.
    if (timeout_ms == 0) return run_with_landing(call);
    const Watchdog dog(timeout_ms);
    return run_with_landing(call);
}

bool finishes_on_other_thread(const std::function<void()>& call, unsigned timeout_ms) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool finished = false;
    };
    // Both outlive a call that never finishes.
    auto shared = std::make_shared<Shared>();
    auto kept = std::make_shared<std::function<void()>>(call);
    std::thread([shared, kept] {
        (*kept)();
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->finished = true;
        shared->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->mutex);
    return shared->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                               [&] { return shared->finished; });
}

}  // namespace kit
