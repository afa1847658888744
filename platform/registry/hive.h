// Where a key lives: its hive, the key names below the hive's root, and the
// descriptors that reach it.
//
// Every user can write to their own hive, and root (the service) reads all
// of them, so nothing in a hive may steer root elsewhere: a hive is named by
// its SID in canonical form only and used only while it is a folder (not a
// link) owned by that SID's user, and keys below it are reached folder by
// folder from the hive's descriptor without following any link. Only root
// creates hives: the folder of all hives is root's, mode 0755.
#pragma once

#include "platform/registry/reg_key.h"

#include <string>
#include <sys/types.h>
#include <vector>

// The name of the calling process's user's hive below HKEY_USERS, the one
// place that decides which hive HKEY_CURRENT_USER is.
std::wstring CurrentUserHiveName();

// True when name is a SID in the canonical form that GetUserSid gives for
// a user, and so may name a hive; user receives that user.
bool GetHiveUser(const std::wstring& name, uid_t& user);

// The POSIX folder of all hives.
bool GetUsersFolder(std::string& folder);

struct KeyLocation {
    wxRegKey::StdKey root;
    std::wstring hive;              // below HKEY_USERS (HKCU: the caller's); empty for HKLM and HKU itself
    std::vector<std::wstring> path; // key names below the hive's root
};

// Fails with ERROR_BADKEY for an empty key name inside the path and with
// ERROR_FILE_NOT_FOUND for a name below HKEY_USERS that is no hive name.
bool LocateKey(wxRegKey::StdKey root, const std::wstring& subkey, KeyLocation& location);

// Opens the key depth names down location.path from its hive's root
// folder (for HKEY_USERS itself, the folder of all hives), never following
// a link. With createHive, first makes the registry's folders that are
// missing and, for HKEY_CURRENT_USER, the caller's hive (which only root
// may do); a hive is never created through HKEY_USERS. A user's hive that
// is missing fails with ERROR_FILE_NOT_FOUND, one that is a link, no folder
// or not its user's with ERROR_ACCESS_DENIED; a key missing on the way with
// ERROR_FILE_NOT_FOUND. -1 on failure.
int OpenKeyAt(const KeyLocation& location, size_t depth, bool createHive);

// The hives below HKEY_USERS (usersFolder: its open folder) that pass the
// checks above, sorted case-insensitively.
bool ListHives(int usersFolder, std::vector<std::wstring>& names);
