// The native lock holder, in place of the Wine tests' one: a PElectro whose
// module list makes it send report 1, to a host window that does not answer
// the buffer request until it is released, holds the lock from its own
// thread for as long as a test wants.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "kit.h"
#include "native_windows.h"

namespace lock_holder {

class LockHolder {
public:
    explicit LockHolder(kit::Library& library) : library_(library), modules_(1) {
        modules_[0] = kit::module_entry(u"a.dll", 0);
        kit::add_window(this, [this](unsigned message, std::uintptr_t, std::intptr_t) {
            if (message == WX_MSG_GET_BUFFER) {
                entered_.set_value();
                released_.wait_for(std::chrono::seconds(20));
            }
            return std::intptr_t{0};  // no buffer: the report ends here
        });
        caller_ = std::thread([this] { library_.PElectro(nullptr, this, 9, modules_.ref()); });
        held_ = entered_future_.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    }

    ~LockHolder() {
        release();
        caller_.join();
        kit::remove_window(this);
    }

    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    void release() {
        if (!is_released_) release_.set_value();
        is_released_ = true;
    }

    // Runs the call on a third thread while the lock is held: true when it
    // did not finish within hold_ms and finished once the lock was released.
    bool blocks_until_released(const std::function<void()>& call, unsigned hold_ms = 300) {
        if (!held_) return false;
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        std::thread([call, done] {
            call();
            done->set_value();
        }).detach();
        const bool waited =
            finished.wait_for(std::chrono::milliseconds(hold_ms)) == std::future_status::timeout;
        release();
        return waited && finished.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    }

private:
    kit::Library& library_;
    kit::CountedArray<HostModuleEntry> modules_;
    std::promise<void> entered_;
    std::future<void> entered_future_ = entered_.get_future();
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    bool is_released_ = false;
    std::thread caller_;
    bool held_ = false;
};

}  // namespace lock_holder
