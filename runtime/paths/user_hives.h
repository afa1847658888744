// The registry hives of users who are not logged on, loaded under
// HKEY_USERS around the work that reads every user's folders and values
// (scans, the always-excluded list and graylist, the configuration store).
//
// Loading is counted: the first LoadUserRegistryHives of the process loads
// the hive of every profile that is not loaded yet, and the matching last
// UnloadUserRegistryHives unloads exactly those. On this system every
// user's hive is present under HKEY_USERS whether the user is logged on or
// not (platform/registry/hive_loading.h), so each profile's hive counts as
// loaded already, as a logged-on user's does on Windows.
//
// Thread-safety: Load and Unload may be called from any thread; one
// process-wide lock guards the count and the list for a whole pass.
#pragma once

#include "platform/registry/reg_key.h"

#include <wx/arrstr.h>
#include <wx/string.h>

void LoadUserRegistryHives();
void UnloadUserRegistryHives();

// Loads the hive of the profile subkeyName of the open profile list, when
// the profile names an existing hive file and a SID whose hive is not
// loaded; passes over the profile otherwise. REQUIRES: the hive lock held
// (called by LoadUserRegistryHives).
void LoadUserRegistryHive(const wxRegKey& profileList, const wxString& subkeyName);

// The subkeys of HKEY_USERS: the SID (or ".DEFAULT") of every loaded hive.
wxArrayString GetLoadedHiveNames();
