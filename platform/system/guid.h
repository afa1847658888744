// GUIDs: random (version 4) identifiers from the CSPRNG and their text form.
#pragma once

#include "platform/base/win_types.h"

#include <algorithm>
#include <iterator>
#include <string>

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

inline bool IsEqualGUID(const GUID& a, const GUID& b)
{
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::equal(std::begin(a.Data4), std::end(a.Data4), std::begin(b.Data4));
}

// Always succeeds unless the random source fails (then false).
bool CoCreateGuid(GUID* guid);

// Lower-case 8-4-4-4-12 text without braces.
std::wstring UuidToString(const GUID& guid);
