// GUIDs: random (version 4) identifiers from the CSPRNG and their text form.
#pragma once

#include "platform/base/win_types.h"

#include <string>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

// Always succeeds unless the random source fails (then false).
bool CoCreateGuid(GUID* guid);

// Lower-case 8-4-4-4-12 text without braces.
std::wstring UuidToString(const GUID& guid);
