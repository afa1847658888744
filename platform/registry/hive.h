// Where a key lives: the hive folder of its root and the key names below it.
#pragma once

#include "platform/registry/reg_key.h"

#include <string>
#include <vector>

// The name of the calling process's user's hive below HKEY_USERS, the one
// place that decides which hive HKEY_CURRENT_USER is.
std::wstring CurrentUserHiveName();

struct KeyLocation {
    wxRegKey::StdKey root;
    std::string hiveFolder;         // for HKEY_USERS itself, the folder of all hives
    std::vector<std::wstring> path; // key names below the hive root

    std::string KeyFolder() const;
    std::string ParentFolder() const; // REQUIRES: !path.empty()
};

// Fails with ERROR_BADKEY for an empty key name inside the path and with
// ERROR_FILE_NOT_FOUND for a hive below HKEY_USERS that does not exist.
bool LocateKey(wxRegKey::StdKey root, const std::wstring& subkey, KeyLocation& location);

// The hives below HKEY_USERS, sorted case-insensitively.
bool ListHives(int usersFolder, std::vector<std::wstring>& names);

// Checks that the hive of HKEY_CURRENT_USER, if present, belongs to the
// caller; with create, first creates the hive folder and those above it that
// are missing. A hive below HKEY_USERS is never created there.
bool PrepareHive(const KeyLocation& location, bool create);
