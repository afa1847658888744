// Modules of the running process: the main program and its shared objects,
// and the Windows-form path of any loaded module. Used where a program or
// library looks beside its own file (the branding library, extension builds).
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/resources/resource_module.h"

// Windows-form full path of a loaded module; module null = the main program
// (/proc/self/exe). Returns the length without the null. A buffer too small
// gets the truncated, terminated path, the result is size and the last error
// ERROR_INSUFFICIENT_BUFFER, as on Windows. 0 on failure.
DWORD GetModuleFileNameW(HMODULE module, wchar_t* buffer, DWORD size);

// The module (main program or shared object) that holds this address; null
// with ERROR_MOD_NOT_FOUND when no module does. The handle is owned by the
// platform and stays valid for the life of the process (never freed by the
// caller).
HMODULE GetModuleHandleFromAddress(const void* address);
