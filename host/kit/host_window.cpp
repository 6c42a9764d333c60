/*
 * Runs a message-only window on its own thread, which creates it, pumps its messages and destroys
 * it, as Windows ties a window to its creating thread. The constructor returns only after that
 * thread has stored window_ and signalled ready_. Messages from WM_USER up go to handle_message on
 * that thread.
 */
#include "host_window.h"

#include <windows.h>

#include <stdexcept>

namespace kit {

namespace {

const wchar_t kClassName[] = L"WexlonKitHostWindow";

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The object pointer arrives with this message; anything earlier finds null and gets the
    // default handling.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message >= WM_USER)
        return static_cast<LRESULT>(self->handle_message(message, wparam, lparam));
    return DefWindowProcW(window, message, wparam, lparam);
}

void register_class() {
    // The static runs the registration once per process, because registering the same class name
    // again would fail.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered) throw std::runtime_error("RegisterClassW failed");
}

}  // namespace

HostWindow::HostWindow() {
    register_class();
    ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    thread_ = CreateThread(nullptr, 0, &HostWindow::thread_main, this, 0, &thread_id_);
    WaitForSingleObject(ready_, INFINITE);
    if (window_ == nullptr) throw std::runtime_error("host window not created");
}

HostWindow::~HostWindow() {
    // WM_QUIT makes GetMessageW return 0, so the thread leaves its loop and destroys its own
    // window.
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
    CloseHandle(ready_);
}

unsigned long __stdcall HostWindow::thread_main(void* param) {
    auto* self = static_cast<HostWindow*>(param);
    HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), self);
    self->window_ = window;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists now
    SetEvent(self->ready_);
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    DestroyWindow(window);
    return 0;
}

}  // namespace kit
