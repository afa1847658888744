/*
 * Makes random GUIDs from OpenSSL's generator and writes GUIDs as text. Of the 128 bits drawn, six
 * are overwritten to mark version and variant, which leaves 122 random.
 */
#include "platform/system/guid.h"

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <openssl/rand.h>

bool CoCreateGuid(GUID* guid)
{
    unsigned char random[16];
    // On failure the caller's GUID is left untouched.
    if (RAND_bytes(random, sizeof random) != 1)
        return false;
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::memcpy(&data1, random, 4);
    std::memcpy(&data2, random + 4, 2);
    std::memcpy(&data3, random + 6, 2);
    guid->Data1 = data1;
    guid->Data2 = data2;
    // Version 4 in the top nibble of Data3, variant 10 in the top bits of
    // Data4[0]: the text form then reads xxxxxxxx-xxxx-4xxx-[89ab]xxx-...
    guid->Data3 = static_cast<WORD>((data3 & 0x0FFF) | 0x4000);
    std::memcpy(guid->Data4, random + 8, 8);
    // 0x3F keeps the low six bits and 0x80 sets the top one: 0xFF becomes 0xBF, 0x00 becomes 0x80.
    guid->Data4[0] = static_cast<BYTE>((guid->Data4[0] & 0x3F) | 0x80);
    return true;
}

std::wstring UuidToString(const GUID& guid)
{
    // Room for 32 hex digits, four hyphens and the ending null.
    wchar_t text[37];
    std::swprintf(text, sizeof text / sizeof text[0], L"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  unsigned(guid.Data1), unsigned(guid.Data2), unsigned(guid.Data3),
                  unsigned(guid.Data4[0]), unsigned(guid.Data4[1]), unsigned(guid.Data4[2]),
                  unsigned(guid.Data4[3]), unsigned(guid.Data4[4]), unsigned(guid.Data4[5]),
                  unsigned(guid.Data4[6]), unsigned(guid.Data4[7]));
    return text;
}
