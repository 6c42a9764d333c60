// Natively the host window is the kit's object itself, answering on the
// thread that sends (see native_windows.h).
#include "host_window.h"

#include "native_windows.h"

namespace kit {

HostWindow::HostWindow() {
    window_ = this;
    add_window(window_, [this](unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
        return handle_message(message, wparam, lparam);
    });
}

HostWindow::~HostWindow() { remove_window(window_); }

}  // namespace kit
