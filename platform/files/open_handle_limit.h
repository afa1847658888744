// How many handles the process may hold open at once. Windows has no limit
// worth raising; Linux caps open descriptors per process, and the backup
// data path keeps twelve share files open for each of up to 1500 prepared
// files.
#pragma once

#include "platform/base/win_types.h"

// Raises the process's limit to at least handles (up to the hard limit).
// True when the limit is now at least handles.
bool RaiseOpenHandleLimit(DWORD handles);
