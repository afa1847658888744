/*
 * Turns a dotted version text into one ordered 64-bit number and tells whether such a number lies
 * above 1.0.4.0.
 */
#include "net/protocol/server_version.h"

#include <wx/tokenzr.h>

bool ParseVersionText(const wxString& text, std::int64_t& version)
{
    const wxArrayString parts = wxStringTokenize(text, L".", wxTOKEN_RET_EMPTY_ALL);
    if (parts.size() != 4)
        return false;
    std::uint64_t parsed = 0;
    for (const wxString& part : parts) {
        unsigned long long number = 0;
        if (part.empty() || part.find_first_not_of(L"0123456789") != wxString::npos || !part.ToULongLong(&number))
            return false;
        parsed = (parsed << 16) | (number & 0xFFFF);
    }
    version = std::int64_t(parsed);
    return true;
}

bool IsServerNewerThan1040(std::int64_t version)
{
    if (version == -1)
        return false;
    // Unsigned, so that a first part of 32768 or more, negative as std::int64_t, still ranks as
    // newer.
    const std::uint64_t value = std::uint64_t(version);
    const std::uint32_t upper = std::uint32_t(value >> 32);
    return upper > 0x10000 || (upper == 0x10000 && std::uint32_t(value) > 0x40000);
}
