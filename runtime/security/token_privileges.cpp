/*
 * Changes and reads single privileges of a token that the caller has opened and keeps. The change
 * looks a privilege up by name, while the test compares LUIDs, so a caller that wants to confirm a
 * change needs the LUID as well.
 */
#include "runtime/security/token_privileges.h"

#include <vector>

bool EnableTokenPrivilege(bool enable, const wchar_t* privilegeName, HANDLE token)
{
    // TOKEN_PRIVILEGES declares room for one entry, so a single change needs no larger buffer.
    TOKEN_PRIVILEGES change{};
    if (!LookupPrivilegeValueW(nullptr, privilegeName, &change.Privileges[0].Luid))
        return false;
    change.PrivilegeCount = 1;
    change.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    return AdjustTokenPrivileges(token, FALSE, &change, sizeof change, nullptr, nullptr) != FALSE;
}

bool IsTokenPrivilegeEnabled(HANDLE token, const LUID& privilege)
{
    DWORD size = 0;
    // Expected to fail: it only reports the size of the list.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    if (size < sizeof(DWORD))
        return false;
    // LUID_AND_ATTRIBUTES holds DWORDs only: a buffer of them is aligned for the list.
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size))
        return false;
    const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
    for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& entry = list->Privileges[i];
        // A LUID has two halves and both must match; a privilege missing from the list counts as
        // not enabled.
        if (entry.Luid.LowPart == privilege.LowPart && entry.Luid.HighPart == privilege.HighPart)
            return (entry.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    return false;
}
