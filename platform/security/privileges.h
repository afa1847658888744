// Privileges of the process token, as Linux capabilities.
//
// A privilege is held when every capability it stands for is in the
// permitted set, and enabled when they are all in the effective set:
//     SeBackupPrivilege    CAP_DAC_READ_SEARCH (read any file and folder)
//     SeRestorePrivilege   CAP_DAC_OVERRIDE, CAP_CHOWN, CAP_FOWNER (write
//                          any file and give it any owner)
//     SeTcbPrivilege       CAP_SETUID, CAP_SETGID (act as any user)
// Other privilege names are unknown (ERROR_NO_SUCH_PRIVILEGE). root holds
// all three, enabled from the start.
//
// Linux keeps capabilities per thread: the token of the process is that of
// the calling thread, and a change reaches the threads that the thread
// starts afterwards, not those already running. The service adjusts its
// privileges at start-up, before it starts its threads.
//
// Thread-safety: every call is safe from any thread (see above for what a
// change reaches).
#pragma once

#include "platform/base/win_types.h"

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};

// PrivilegeCount entries follow one another in place of the array of one.
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};

constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;

enum TOKEN_INFORMATION_CLASS { TokenPrivileges = 3 };

constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;

inline constexpr wchar_t SE_TCB_NAME[] = L"SeTcbPrivilege";
inline constexpr wchar_t SE_BACKUP_NAME[] = L"SeBackupPrivilege";
inline constexpr wchar_t SE_RESTORE_NAME[] = L"SeRestorePrivilege";

// The pseudo handle of the calling process, for OpenProcessToken. It is
// never closed: it is no object of its own.
HANDLE GetCurrentProcess();

// A token handle of the process (GetCurrentProcess only); CloseHandle frees it.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);

// systemName must be null (the local system).
BOOL LookupPrivilegeValueW(const wchar_t* systemName, const wchar_t* name, LUID* luid);

// Enables or disables each privilege of newState (SE_PRIVILEGE_ENABLED or
// 0); disableAll and the previous state are not supported. Succeeds also when
// a privilege is not held, with the last error ERROR_NOT_ALL_ASSIGNED, as on
// Windows; otherwise the last error is ERROR_SUCCESS.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, const TOKEN_PRIVILEGES* newState, DWORD bufferLength,
                           TOKEN_PRIVILEGES* previousState, DWORD* returnLength);

// TokenPrivileges only: the privileges held, with SE_PRIVILEGE_ENABLED for
// those enabled. A buffer too small fails with ERROR_INSUFFICIENT_BUFFER and
// returnLength set to the size needed.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS informationClass, void* information,
                         DWORD informationLength, DWORD* returnLength);
