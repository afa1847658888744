// The version of Windows that this system reports to code that asks.
#pragma once

#include "platform/base/win_types.h"

struct OsVersion {
    DWORD major;
    DWORD minor;
    WORD servicePackMajor;
};

// Linux offers every interface the system looks for from 6.0 on.
OsVersion GetOsVersion();

// True when version is at least major.minor with at least that service pack.
bool IsVersionAtLeast(const OsVersion& version, DWORD major, DWORD minor, WORD servicePackMajor);
