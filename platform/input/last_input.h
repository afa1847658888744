// The tick of the latest user input of the calling process's session. The
// service's session has no keyboard or mouse of its own, so the stand-in
// reports what the system reports there: no input since the system
// started (tick 0). Interactive sessions report theirs through the
// per-session idle reporters instead.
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
