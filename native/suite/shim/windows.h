// The one Win32 call the expansion tests' host helper makes, for the native
// suite: the module handle of the program itself (whose value reader the
// helper defines) or of any other module (which has no such export).
#pragma once

#include "wexlon.h"

WxHandle GetModuleHandleW(const wchar_t* name);
