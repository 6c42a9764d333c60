#include "host_window.h"

#include <windows.h>

#include <stdexcept>

namespace kit {

namespace {

const wchar_t kClassName[] = L"WexlonKitHostWindow";

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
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

std::intptr_t HostWindow::handle_message(unsigned message, std::uintptr_t wparam,
                                         std::intptr_t lparam) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({message, wparam, lparam});
    switch (message) {
        case WX_MSG_GET_BUFFER:
            if (refuse_) return 0;
            buffer_.assign(WX_REPORT_BUFFER_UNITS, 0x5A5A);
            return reinterpret_cast<std::intptr_t>(buffer_.data());
        case WX_MSG_TEXT: {
            const auto* text = reinterpret_cast<const WxChar*>(wparam);
            texts_.emplace_back(text);
            return 0;
        }
        default:
            return 0;
    }
}

void HostWindow::refuse_buffer(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuse_ = refuse;
}

std::vector<ReceivedMessage> HostWindow::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::u16string> HostWindow::texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

void HostWindow::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    texts_.clear();
}

}  // namespace kit
