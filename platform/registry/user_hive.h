// Creating a user's hive below HKEY_USERS for that user. A program makes its
// own user's hive on first use of HKEY_CURRENT_USER; the service (root)
// writes keys into the hives of users who have not run any program yet, and
// such a hive must belong to its user from the start, as the user's own
// programs accept no other.
//
// Thread-safety: safe from any thread.
#pragma once

#include <string>
#include <sys/types.h>

// Creates HKEY_USERS\<name> (mode 0700, owned by owner and group) when it is
// missing. An existing hive must be a folder owned by owner, else
// ERROR_ACCESS_DENIED: it is not that user's. REQUIRES: the registry's
// folders exist (any key of HKEY_LOCAL_MACHINE opened or created makes
// them); a caller that is not root passes its own uid.
bool CreateUserHive(const std::wstring& name, uid_t owner, gid_t group);
