// The system tick: milliseconds since start, as a 32-bit count that wraps
// after 49.7 days. Tests replace the clock to reach the wrap.
#pragma once

#include "platform/base/win_types.h"

#include <functional>

DWORD GetTickCount();

// Replaces the clock behind GetTickCount; an empty function restores the
// monotonic system clock. For tests only.
void SetTickCountSource(std::function<DWORD()> source);
