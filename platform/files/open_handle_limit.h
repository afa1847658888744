// How many handles the process may hold open at once. Windows has no limit
// worth raising; Linux caps open descriptors per process, and the backup
// data path keeps twelve share files open for each prepared file it holds.
#pragma once

#include "platform/base/win_types.h"

// Raises the process's limit towards handles (up to the hard limit), and
// returns how many of them it may now hold open: handles, or fewer when the
// hard limit is lower; 0 when the limit cannot be read.
DWORD RaiseOpenHandleLimit(DWORD handles);
