/*
 * Maps three Windows privileges onto Linux capability masks and answers the token calls from the
 * calling thread's capability sets. A token handle keeps no state: the sets are read from the
 * kernel on each call, so a change made through one token shows through another on the same
 * thread. Callers turn a name into a LUID, and AdjustTokenPrivileges finds the table entry again
 * by that number and edits the effective set alone. GetTokenInformation goes the other way, from
 * the sets to a list of LUIDs.
 */
#include "platform/security/privileges.h"

#include "platform/base/last_error.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Has no members because the type itself is the check: IsToken accepts a handle only when it is
// one of these.
class ProcessToken : public KernelObject {};

// A type apart from ProcessToken, so that IsToken refuses the pseudo handle where an opened token
// is needed.
class ProcessPseudoHandle : public KernelObject {};

struct Privilege {
    const wchar_t* name;
    DWORD luid; // the number Windows gives it
    // A mask that counts only as a whole: a privilege with some of its bits missing is neither
    // held nor enabled.
    std::uint64_t capabilities;
};

// Widened to 64 bits before the shift, as capability numbers go beyond 31. CAP_SETGID is 6 and
// CAP_SETUID 7, so the first entry below has the mask 0xC0.
constexpr std::uint64_t Bit(int capability)
{
    return std::uint64_t(1) << capability;
}

const Privilege privileges[] = {
    {SE_TCB_NAME, 7, Bit(CAP_SETUID) | Bit(CAP_SETGID)},
    {SE_BACKUP_NAME, 17, Bit(CAP_DAC_READ_SEARCH)},
    {SE_RESTORE_NAME, 18, Bit(CAP_DAC_OVERRIDE) | Bit(CAP_CHOWN) | Bit(CAP_FOWNER)},
};

const Privilege* FindPrivilege(const LUID& luid)
{
    for (const Privilege& privilege : privileges) {
        if (luid.HighPart == 0 && luid.LowPart == privilege.luid)
            return &privilege;
    }
    return nullptr;
}

// The calling thread's sets, 64 bits each (two 32-bit words in version 3).
struct CapabilitySets {
    std::uint64_t effective = 0;
    std::uint64_t permitted = 0;
    std::uint64_t inheritable = 0;
};

// The 0 in the header means the calling thread. On failure sets is left as it was.
bool ReadCapabilities(CapabilitySets& sets)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return FailWithErrno();
    // The first word holds capabilities 0 to 31 and the second 32 to 63, hence the shift by 32.
    sets.effective = std::uint64_t(data[1].effective) << 32 | data[0].effective;
    sets.permitted = std::uint64_t(data[1].permitted) << 32 | data[0].permitted;
    sets.inheritable = std::uint64_t(data[1].inheritable) << 32 | data[0].inheritable;
    return true;
}

// Replaces all three sets at once, so start from what ReadCapabilities gave: writing a default
// CapabilitySets would drop every capability of the thread.
bool WriteCapabilities(const CapabilitySets& sets)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    for (int i = 0; i < 2; ++i) {
        data[i].effective = std::uint32_t(sets.effective >> (32 * i));
        data[i].permitted = std::uint32_t(sets.permitted >> (32 * i));
        data[i].inheritable = std::uint32_t(sets.inheritable >> (32 * i));
    }
    if (syscall(SYS_capset, &header, data) != 0)
        return FailWithErrno();
    return true;
}

// The cast yields null for a null handle as well as for another kind of object, so both end in
// ERROR_INVALID_HANDLE.
bool IsToken(HANDLE token)
{
    if (!dynamic_cast<ProcessToken*>(token)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    return true;
}

} // namespace

HANDLE GetCurrentProcess()
{
    // One object for the whole process, because OpenProcessToken recognises it by its address.
    static ProcessPseudoHandle process;
    return &process;
}

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token)
{
    if (process != GetCurrentProcess() || !token) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *token = new ProcessToken;
    return TRUE;
}

BOOL LookupPrivilegeValueW(const wchar_t* systemName, const wchar_t* name, LUID* luid)
{
    // An empty system name passes like a null one.
    if ((systemName && *systemName) || !name || !luid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const Privilege& privilege : privileges) {
        // Privilege names ignore case on Windows.
        if (wcscasecmp(privilege.name, name) == 0) {
            *luid = LUID{privilege.luid, 0};
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, const TOKEN_PRIVILEGES* newState, DWORD bufferLength,
                           TOKEN_PRIVILEGES* previousState, DWORD* returnLength)
{
    if (!IsToken(token))
        return FALSE;
    if (disableAll || !newState || previousState) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CapabilitySets sets;
    if (!ReadCapabilities(sets))
        return FALSE;
    bool allAssigned = true;
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
        // Entries after the first lie beyond the declared array of one, so the caller's memory
        // must really hold PrivilegeCount of them.
        const LUID_AND_ATTRIBUTES& entry = newState->Privileges[i];
        const Privilege* privilege = FindPrivilege(entry.Luid);
        // Returns before WriteCapabilities, so entries already handled in this call change nothing
        // either.
        if (!privilege) {
            SetLastError(ERROR_NO_SUCH_PRIVILEGE);
            return FALSE;
        }
        // The kernel refuses an effective set that exceeds the permitted one, which would fail the
        // whole call. So a privilege held in part, such as SeRestorePrivilege with CAP_CHOWN
        // alone, is skipped, and the others still go through.
        if ((sets.permitted & privilege->capabilities) != privilege->capabilities) {
            allAssigned = false;
            continue;
        }
        if (entry.Attributes & SE_PRIVILEGE_ENABLED)
            sets.effective |= privilege->capabilities;
        else
            sets.effective &= ~privilege->capabilities;
    }
    if (!WriteCapabilities(sets))
        return FALSE;
    // Set last, because the call returns TRUE in both cases and only the last error tells them
    // apart.
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, void* information,
                         DWORD informationLength, DWORD* returnLength)
{
    if (!IsToken(token))
        return FALSE;
    if (informationClass != TokenPrivileges || !returnLength) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CapabilitySets sets;
    if (!ReadCapabilities(sets))
        return FALSE;
    std::vector<LUID_AND_ATTRIBUTES> held;
    for (const Privilege& privilege : privileges) {
        if ((sets.permitted & privilege.capabilities) != privilege.capabilities)
            continue;
        // A privilege with only some of its capabilities effective is listed as held but not
        // enabled.
        const bool enabled = (sets.effective & privilege.capabilities) == privilege.capabilities;
        held.push_back(LUID_AND_ATTRIBUTES{LUID{privilege.luid, 0}, enabled ? SE_PRIVILEGE_ENABLED : 0});
    }
    // With nothing held the size is the offset alone, which is a list with a count of 0.
    const size_t size = offsetof(TOKEN_PRIVILEGES, Privileges) + held.size() * sizeof(LUID_AND_ATTRIBUTES);
    *returnLength = static_cast<DWORD>(size);
    // The size is already stored by now, so a caller can ask with a null buffer first and call
    // again with enough room.
    if (!information || informationLength < size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* list = static_cast<TOKEN_PRIVILEGES*>(information);
    list->PrivilegeCount = static_cast<DWORD>(held.size());
    std::memcpy(reinterpret_cast<BYTE*>(information) + offsetof(TOKEN_PRIVILEGES, Privileges), held.data(),
                held.size() * sizeof(LUID_AND_ATTRIBUTES));
    return TRUE;
}
