// Creating a user's hive below HKEY_USERS for that user. Only root may: the
// service makes the hives of the machine's users (and its own on first use
// of HKEY_CURRENT_USER), and such a hive must belong to its user from the
// start, as nothing else is ever read as that user's hive.
//
// Thread-safety: safe from any thread.
#pragma once

#include <string>
#include <sys/types.h>

// Creates HKEY_USERS\<name> (mode 0700, owned by owner and group) when it is
// missing. name must be a SID in canonical form (ERROR_INVALID_NAME). An
// existing hive must be a folder owned by owner, else ERROR_ACCESS_DENIED:
// it is not that user's. REQUIRES: the registry's folders exist (any key of
// HKEY_LOCAL_MACHINE opened or created makes them).
bool CreateUserHive(const std::wstring& name, uid_t owner, gid_t group);
