// The system time as FILETIME (100 ns units since 1601-01-01 UTC).
#pragma once

#include "platform/base/win_types.h"

void GetSystemTimeAsFileTime(FILETIME* time);
