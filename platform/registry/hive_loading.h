// Loading hive files under HKEY_USERS (RegLoadKeyW, RegUnLoadKeyW).
//
// On Windows a user's registry is the file ntuser.dat in the profile and is
// mounted under HKEY_USERS only while the user is logged on or a program
// loads it. Here a user's hive is its folder below HKEY_USERS (reg_key.h):
// present from its creation on, logged on or not, and readable by root, so
// every hive that exists is loaded already. A hive file of the Windows
// format cannot be read: loading one fails with ERROR_BADDB (or
// ERROR_FILE_NOT_FOUND when there is no such file), as Windows answers for
// a file that holds no hive it can read, and as nothing is ever loaded,
// unloading fails with ERROR_INVALID_PARAMETER.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/registry/reg_key.h"

#include <string>

// Windows error codes as the registry functions return them.
LONG RegLoadKeyW(wxRegKey::StdKey key, const std::wstring& subKey, const std::wstring& file);
LONG RegUnLoadKeyW(wxRegKey::StdKey key, const std::wstring& subKey);
