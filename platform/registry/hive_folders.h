// Hive files as registry folders: loading, writing back, copying and
// replacing the hives that a system-state restore brings back.
//
// A Windows hive file cannot be read here (hive_loading.h). A hive file is
// a registry folder instead: laid out as a key's folder (reg_key.h), its
// keys and values below it. Loading copies it into a key, where the
// registry calls work on it; writing back copies the key's tree to the
// file again, so that the file ends equal to the key. A loaded key holds
// the entry ".hive" naming its file, which is how unloading tells it from
// any other key, in this process or after a crash.
//
// Loading is supported below HKEY_LOCAL_MACHINE only, with a single key
// name (ERROR_INVALID_PARAMETER otherwise). Hive copies are root's alone
// (mode 0700), since hives hold the machine's secrets.
//
// Thread-safety: safe from any thread; loading and unloading one key from
// two threads at once is the caller's to avoid.
#pragma once

#include "platform/registry/reg_key.h"

#include <string>

// RegLoadKeyW for a hive folder: ERROR_FILE_NOT_FOUND when there is no
// file, ERROR_BADDB when it is no folder, ERROR_ALREADY_EXISTS when the key
// exists.
LONG LoadHiveFolder(wxRegKey::StdKey root, const std::wstring& subKey, const std::wstring& folder);
// RegUnLoadKeyW: writes the key back to its file (when the file is still
// there) and removes the key. ERROR_INVALID_PARAMETER for a key that is no
// loaded hive.
LONG UnloadHiveFolder(wxRegKey::StdKey root, const std::wstring& subKey);
// Writes every hive loaded below the root back to its file.
LONG RegFlushKey(wxRegKey::StdKey root);

// A new hive folder at target with the keys and values of the one at
// source; ERROR_ALREADY_EXISTS when target exists. A copy that fails is
// removed again.
LONG CopyHiveFolder(const std::wstring& source, const std::wstring& target);

// Schedules the key's hive to be replaced at the next start
// (pending_operations.h): the key is a key directly below
// HKEY_LOCAL_MACHINE or a hive below HKEY_USERS; newFile a hive folder,
// which the replacement consumes; oldFile a name that does not exist yet,
// which then receives the key's tree as it was.
LONG RegReplaceKeyW(wxRegKey::StdKey root, const std::wstring& subKey, const std::wstring& newFile,
                    const std::wstring& oldFile);
// Carries such a replacement out now, for the pending operations. The key
// by its full name ("HKLM\SYSTEM"). Saving the old tree is skipped when
// oldFile exists already (an earlier attempt saved it).
LONG ReplaceHiveFolder(const std::wstring& keyName, const std::wstring& newFile, const std::wstring& oldFile);
