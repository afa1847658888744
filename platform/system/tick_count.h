// The system tick: milliseconds of the monotonic clock since the machine
// started. GetTickCount64 is the tick kept inside; GetTickCount is its low
// 32 bits, which wrap after 49.7 days, for the places that print or store
// a 32-bit tick. Tests replace the clock to reach the wrap.
#pragma once

#include "platform/base/win_types.h"

#include <functional>

ULONGLONG GetTickCount64();
DWORD GetTickCount();

// Replace the clock behind both ticks; an empty function restores the
// monotonic system clock. For tests only. A 32-bit source gives a 64-bit
// tick that wraps with it.
void SetTickCountSource(std::function<DWORD()> source);
void SetTickCount64Source(std::function<ULONGLONG()> source);
