// The users' and the system's environment as Windows code expects to find
// it: user profiles from the password database, the shell's special and
// known folders at their Linux places, the swap files, the temporary
// folder, and the registry keys that describe them (system_keys.h), which
// the service writes at start-up.
//
// Profiles are the home folders (user_accounts.h); program data is
// C:\var\lib, the Windows folder C:\var\lib\windows, programs C:\usr
// (folder_paths.h); a user's documents and the other shell folders are
// the XDG user folders (user_folders.h); the temporary folder is C:\tmp
// unless the environment names another (temp_folder.h).
//
// Users: the path patterns and user environments of the runtime read the
// keys; the service writes them. Thread-safety: every call is safe from any
// thread.
#pragma once

#include "platform/environment/folder_paths.h"
#include "platform/environment/known_folders.h"
#include "platform/environment/swap_files.h"
#include "platform/environment/system_keys.h"
#include "platform/environment/temp_folder.h"
#include "platform/environment/user_accounts.h"
#include "platform/environment/user_folders.h"
