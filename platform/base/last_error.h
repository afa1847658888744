// The calling thread's last error, and the translation of C library errors
// into the Windows codes that callers test and log.
#pragma once

#include "platform/base/win_types.h"

#include <string>

DWORD GetLastError();
void SetLastError(DWORD error);

// Maps an errno value to the nearest Windows error code.
DWORD ErrorFromErrno(int errnoValue);

// Sets the last error from errno and returns FALSE, for failure paths.
BOOL FailWithErrno();

// The system's description of an error code, without a trailing line break.
std::wstring DescribeError(DWORD error);
