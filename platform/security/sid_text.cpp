/*
 * Turns a binary SID into its text in one pass, after checking that its size agrees with the
 * number of sub-authorities it claims.
 */
#include "platform/security/sid_text.h"

#include "platform/base/last_error.h"

#include <cstdint>
#include <cwchar>

bool ConvertSidToStringSidW(const BYTE* sid, size_t size, std::wstring& text)
{
    constexpr size_t HeaderSize = 8;
    constexpr size_t MaxSubAuthorities = 15;
    // The size test comes first so that sid[1] may be read. Two sub-authorities need exactly 16
    // bytes.
    if (!sid || size < HeaderSize || sid[0] != 1 || sid[1] > MaxSubAuthorities || size != HeaderSize + 4u * sid[1]) {
        SetLastError(ERROR_INVALID_SID);
        return false;
    }
    std::uint64_t authority = 0;
    // The authority is big-endian, unlike the sub-authorities below, where the bytes 20 02 00 00
    // (hex) give 544.
    for (size_t i = 2; i < HeaderSize; ++i)
        authority = authority << 8 | sid[i];
    if (authority >> 32) {
        wchar_t hex[16];
        std::swprintf(hex, 16, L"0x%012llX", static_cast<unsigned long long>(authority));
        text = std::wstring(L"S-1-") + hex;
    } else {
        text = L"S-1-" + std::to_wstring(authority);
    }
    for (size_t i = 0; i < sid[1]; ++i) {
        const BYTE* part = sid + HeaderSize + 4 * i;
        const std::uint32_t value = std::uint32_t(part[0]) | std::uint32_t(part[1]) << 8 |
                                    std::uint32_t(part[2]) << 16 | std::uint32_t(part[3]) << 24;
        text += L"-" + std::to_wstring(value);
    }
    return true;
}
