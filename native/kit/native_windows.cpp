#include "native_windows.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/native/native_host.h"

namespace kit {

namespace {

std::mutex windows_mutex;
std::vector<std::pair<WxHandle, std::shared_ptr<WindowProc>>> live_windows;

// The procedure runs outside the registry's mutex: it may wait for as long
// as the host wants, and other windows go on answering meanwhile.
std::uintptr_t dispatch(WxHandle window, unsigned message, std::uintptr_t wparam,
                        std::intptr_t lparam) {
    std::shared_ptr<WindowProc> procedure;
    {
        const std::lock_guard<std::mutex> hold(windows_mutex);
        for (const auto& [handle, proc] : live_windows)
            if (handle == window) procedure = proc;
    }
    if (!procedure) return 0;
    return static_cast<std::uintptr_t>((*procedure)(message, wparam, lparam));
}

}  // namespace

void add_window(WxHandle window, WindowProc procedure) {
    wx::native::set_message_handler(&dispatch);
    const std::lock_guard<std::mutex> hold(windows_mutex);
    live_windows.emplace_back(window, std::make_shared<WindowProc>(std::move(procedure)));
}

void remove_window(WxHandle window) {
    const std::lock_guard<std::mutex> hold(windows_mutex);
    std::erase_if(live_windows, [&](const auto& entry) { return entry.first == window; });
}

}  // namespace kit
