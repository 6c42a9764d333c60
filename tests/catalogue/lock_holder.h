// Holds the library lock from another thread for as long as a test wants: a
// PElectro whose module list makes it send report 1, to a host window that
// does not answer the buffer request until it is released. PElectro sends
// its reports with the lock held, so the lock stays taken meanwhile.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>

#include "kit.h"

namespace lock_holder {

class LockHolder {
public:
    explicit LockHolder(kit::Library& library)
        : library_(library),
          ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          entered_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          release_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          modules_(1) {
        modules_[0] = kit::module_entry(u"a.dll", 0);
        // Generous waits: a loaded machine can take seconds to start a
        // window thread under Wine, and only a hang should fail here.
        window_thread_ = CreateThread(nullptr, 0, window_main, this, 0, nullptr);
        WaitForSingleObject(ready_, 30000);
        caller_ = CreateThread(nullptr, 0, caller_main, this, 0, nullptr);
        held_ = WaitForSingleObject(entered_, 30000) == WAIT_OBJECT_0;
    }

    ~LockHolder() {
        release();
        WaitForSingleObject(caller_, 5000);
        PostMessageW(window_, WM_CLOSE, 0, 0);
        WaitForSingleObject(window_thread_, 5000);
        for (HANDLE h : {caller_, window_thread_, ready_, entered_, release_}) CloseHandle(h);
    }

    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    void release() { SetEvent(release_); }

    // Runs the call on a third thread while the lock is held: true when it
    // did not finish within hold_ms and finished once the lock was released.
    bool blocks_until_released(const std::function<void()>& call, unsigned hold_ms = 300) {
        if (!held_) return false;
        auto* kept = new std::function<void()>(call);  // outlives a call that hangs
        HANDLE thread = CreateThread(nullptr, 0, run_call, kept, 0, nullptr);
        const bool waited = WaitForSingleObject(thread, hold_ms) == WAIT_TIMEOUT;
        release();
        const bool finished = WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0;
        CloseHandle(thread);
        if (finished) delete kept;
        return waited && finished;
    }

private:
    static DWORD WINAPI run_call(void* call) {
        (*static_cast<std::function<void()>*>(call))();
        return 0;
    }

    static DWORD WINAPI caller_main(void* self) {
        auto* holder = static_cast<LockHolder*>(self);
        holder->library_.PElectro(nullptr, holder->window_, 9, holder->modules_.ref());
        return 0;
    }

    static LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        auto* holder = reinterpret_cast<LockHolder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WX_MSG_GET_BUFFER && holder != nullptr) {
            SetEvent(holder->entered_);
            WaitForSingleObject(holder->release_, 20000);
            return 0;  // no buffer: the report ends here
        }
        if (message == WM_CLOSE) {
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    static DWORD WINAPI window_main(void* self) {
        auto* holder = static_cast<LockHolder*>(self);
        WNDCLASSW cls = {};
        cls.lpfnWndProc = window_proc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"WexlonTestLockHolder";
        RegisterClassW(&cls);  // fails harmlessly when already registered
        HWND window = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                      nullptr, cls.hInstance, nullptr);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(holder));
        holder->window_ = window;
        SetEvent(holder->ready_);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        return 0;
    }

    kit::Library& library_;
    HANDLE ready_;
    HANDLE entered_;
    HANDLE release_;
    kit::CountedArray<HostModuleEntry> modules_;
    HANDLE window_thread_ = nullptr;
    HANDLE caller_ = nullptr;
    HWND window_ = nullptr;
    bool held_ = false;
};

}  // namespace lock_holder
