/*
 * Derives the NetBIOS computer name from the kernel's host name. GetComputerNameW reads the host
 * name, lets ComputerNameFromHostName convert it, and only then deals with the caller's buffer, so
 * a bad name is reported before a short buffer.
 */
#include "platform/identity/identity.h"

#include "platform/base/last_error.h"

#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

bool IsNetBiosCharacter(unsigned char c)
{
    return c > ' ' && c < 0x7F && !std::strchr("\"/\\[]:|<>+=;,?*", c);
}

} // namespace

std::wstring ComputerNameFromHostName(std::string_view hostName)
{
    // Without a "." find gives npos and the whole name is the label.
    const std::string_view label = hostName.substr(0, hostName.find('.'));
    std::wstring name;
    // The limit counts characters written, not bytes read: "bü_1.lan" becomes "B-_1", the two
    // bytes of "ü" giving one "-".
    for (size_t i = 0; i < label.size() && name.size() < MAX_COMPUTERNAME_LENGTH; ++i) {
        const auto c = static_cast<unsigned char>(label[i]);
        if (c >= 0x80) {
            // One "-" per character, not per byte: skip the continuation bytes
            // of a UTF-8 sequence.
            while (i + 1 < label.size() && (static_cast<unsigned char>(label[i + 1]) & 0xC0) == 0x80)
                ++i;
            name += L'-';
        } else if (!IsNetBiosCharacter(c)) {
            name += L'-';
        } else {
            name += (c >= 'a' && c <= 'z') ? wchar_t(c - 'a' + 'A') : wchar_t(c);
        }
    }
    return name;
}

BOOL GetComputerNameW(wchar_t* buffer, DWORD* size)
{
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The last byte is never handed to gethostname and stays zero, so the string is terminated
    // even if the name was cut.
    char hostName[HOST_NAME_MAX + 1] = {};
    if (gethostname(hostName, sizeof hostName - 1) != 0)
        return FailWithErrno();
    const std::wstring name = ComputerNameFromHostName(hostName);
    if (name.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    // For a name of 6 characters size must be at least 7 and is set to 7 on failure, but to 6 on
    // success. A null buffer asks for the length.
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    name.copy(buffer, name.size());
    buffer[name.size()] = L'\0';
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}
