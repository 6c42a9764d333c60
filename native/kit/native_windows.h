// Natively a host window is any address the host registers with a procedure:
// the seam's message send calls that procedure on the sending thread. A
// handle that names no live window answers 0, as SendMessageW does for a
// window that is gone.
#pragma once

#include <cstdint>
#include <functional>

#include "wexlon.h"

namespace kit {

using WindowProc =
    std::function<std::intptr_t(unsigned message, std::uintptr_t wparam, std::intptr_t lparam)>;

void add_window(WxHandle window, WindowProc procedure);
void remove_window(WxHandle window);

}  // namespace kit
