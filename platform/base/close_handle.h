// Closing a handle: destroys the kernel object it names (a file, a search,
// a process snapshot, ...). FALSE with ERROR_INVALID_HANDLE for a null or
// invalid handle. Declared here for the toolkit-free part of the platform
// layer; platform/files/files.h declares it too.
//
// Thread-safety: a handle is closed once, by one thread.
#pragma once

#include "platform/base/win_types.h"

BOOL CloseHandle(HANDLE handle);
