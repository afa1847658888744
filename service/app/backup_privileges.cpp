/*
 * Switches the two privileges in the process token and keeps one atomic flag that says whether
 * both were had. The flag rises only after both have been enabled and read back from the token.
 */
#include "service/app/backup_privileges.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/security/token_privileges.h"

#include <atomic>

namespace {

std::atomic<bool> backupPrivileges{false};

bool IsEnabled(HANDLE token, const wchar_t* name)
{
    LUID privilege;
    return LookupPrivilegeValueW(nullptr, name, &privilege) && IsTokenPrivilegeEnabled(token, privilege);
}

} // namespace

void EnableBackupPrivileges()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        LogError("Could not grant myself Backup and Restore privileges.");
        return;
    }
    // Any one of the four checks failing leaves the flag false: with the backup privilege enabled
    // but the restore privilege missing, HasBackupPrivileges still answers false.
    if (EnableTokenPrivilege(true, SE_BACKUP_NAME, token) && EnableTokenPrivilege(true, SE_RESTORE_NAME, token) &&
        IsEnabled(token, SE_BACKUP_NAME) && IsEnabled(token, SE_RESTORE_NAME))
        backupPrivileges = true;
    else
        LogError("Could not grant myself Backup or Restore privilege.");
    CloseHandle(token);
}

void DisableBackupPrivilege()
{
    // Cleared before the token is opened, so the answer is false even when the open fails.
    backupPrivileges = false;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    EnableTokenPrivilege(false, SE_BACKUP_NAME, token);
    CloseHandle(token);
}

bool HasBackupPrivileges()
{
    return backupPrivileges;
}
