// The tick of the latest user input that this process has seen: input that
// the machine's input devices delivered to the device reader
// (input_devices.h) while it ran. A process that reads no devices has seen
// none (tick 0).
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

struct LASTINPUTINFO {
    DWORD cbSize;
    DWORD dwTime; // GetTickCount base
};

// REQUIRES: info->cbSize == sizeof(LASTINPUTINFO); FALSE otherwise.
BOOL GetLastInputInfo(LASTINPUTINFO* info);

// Our own: the same tick in 64 bits (GetTickCount64 base), which never
// wraps; 0 when no input was seen.
ULONGLONG GetLastInputTick64();
// Our own: records input at tick (the device reader's call). An earlier
// tick than the one recorded is ignored.
void RecordInputTick(ULONGLONG tick);
