// The few Win32 calls that the shared tests' helpers make, for the native
// suite: the module handle of the program itself (whose stand-in value
// reader a test defines) or of any other module (which has no such export),
// and an export of a module by name, through the same look-up the library
// uses.
#pragma once

#include "wexlon.h"

using HMODULE = WxHandle;

WxHandle GetModuleHandleW(const wchar_t* name);
void* GetProcAddress(HMODULE module, const char* name);
