/*
 * Parses a GUID text in two steps: the digits are first gathered into 16 bytes in text order, then
 * stored in the fields. Since uuid is written only after the whole text has passed, a failure
 * leaves it unchanged.
 */
#include "platform/system/uuid_from_string.h"

#include <cstdint>
#include <cwchar>

namespace {

bool HexValue(wchar_t c, unsigned& value)
{
    if (c >= L'0' && c <= L'9')
        value = unsigned(c - L'0');
    else if (c >= L'a' && c <= L'f')
        value = unsigned(c - L'a' + 10);
    else if (c >= L'A' && c <= L'F')
        value = unsigned(c - L'A' + 10);
    else
        return false;
    return true;
}

} // namespace

LONG UuidFromStringW(const wchar_t* text, GUID* uuid)
{
    constexpr size_t Length = 36;
    if (!text || !uuid || std::wcslen(text) != Length)
        return RPC_S_INVALID_STRING_UUID;
    BYTE bytes[16];
    size_t count = 0;
    // Each group has an even number of digits, so a pair never spans a dash, and the 32 digits
    // fill bytes exactly.
    for (size_t i = 0; i < Length;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i++] != L'-')
                return RPC_S_INVALID_STRING_UUID;
            continue;
        }
        unsigned high = 0;
        unsigned low = 0;
        if (!HexValue(text[i], high) || !HexValue(text[i + 1], low))
            return RPC_S_INVALID_STRING_UUID;
        // "3f" gives 3 << 4 | 15 = 0x3F.
        bytes[count++] = BYTE(high << 4 | low);
        i += 2;
    }
    // The first three groups are numbers, the last two a byte sequence.
    uuid->Data1 = DWORD(bytes[0]) << 24 | DWORD(bytes[1]) << 16 | DWORD(bytes[2]) << 8 | bytes[3];
    // Built by shifts, so the value does not depend on the machine's byte order: "1234" gives
    // 0x1234.
    uuid->Data2 = WORD(bytes[4] << 8 | bytes[5]);
    uuid->Data3 = WORD(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        uuid->Data4[i] = bytes[8 + i];
    return RPC_S_OK;
}
