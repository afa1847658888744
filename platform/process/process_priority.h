// Scheduling priority of the process. BELOW_NORMAL_PRIORITY_CLASS, the one
// class the service asks for, is nice 10 for the processor and the lowest
// level of the best-effort class for the disks.
//
// Linux keeps both per thread: the call sets every thread the process has
// (those it starts afterwards inherit the priority of their creator).
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x00004000;

// process: GetCurrentProcess() only (else ERROR_INVALID_HANDLE); another
// class fails with ERROR_INVALID_PARAMETER. FALSE with the error of the
// first thread that could not be set.
BOOL SetPriorityClass(HANDLE process, DWORD priorityClass);
