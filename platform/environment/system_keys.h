// The registry keys in which Windows describes its users and its system,
// (re)written from the Linux sources so that code reading them finds them
// as on Windows. The service writes them at start-up; tests write them into
// their own root.
//
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion\ProfileList\<SID>:
//     ProfileImagePath (REG_SZ, the home folder) and Sid (REG_BINARY) for
//     every profile of user_accounts.h; subkeys of other SIDs are removed.
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment:
//     TEMP and TMP (the temporary folder), ALLUSERSPROFILE (the program-data
//     folder, C:\var\lib) and windir (REG_EXPAND_SZ "%SystemRoot%"); other
//     values are the administrator's and stay.
// ...\Session Manager\Memory Management: PagingFiles (REG_MULTI_SZ), one
//     "<path> <size in MB> <size in MB>" per swap file (swap_files.h).
// HKLM\Software\Microsoft\Windows\CurrentVersion\Shell Extensions\Approved:
//     made when missing; its values are the extensions'.
// In each profile's hive (HKEY_USERS\<SID>, made for the user when
// missing), written as that user (FileSystemIdentity):
//     Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders: the
//         user's folders (user_folders.h) by their value names;
//     ...\Explorer\User Shell Folders: the same, and each known folder by
//         its id in braces;
//     Volatile Environment (replaced whole): USERNAME, USERDOMAIN,
//         USERPROFILE, HOMEDRIVE, HOMEPATH, APPDATA, LOCALAPPDATA;
//     Environment: TEMP and TMP.
// Values are REG_SZ without environment references, so that a "%" in a
// folder name is never taken for one.
//
// Thread-safety: safe from any thread; two writers at once leave one
// writer's keys.
#pragma once

#include "platform/environment/temp_folder.h"

#include <string>

// The key in which administrators approve shell extensions; an extension's
// registration writes its values and never makes the key.
extern const wchar_t ShellApprovalKey[];

// Makes the approval key when missing, as the programs' install does on a
// machine whose service never ran; false when it cannot be made.
bool WriteShellApprovalKey();

// True when every key was written. A key that fails does not stop the
// others; the last error is that of the first failure.
bool WriteSystemKeys(const std::wstring& tempFolder = GetSystemTempFolder());
