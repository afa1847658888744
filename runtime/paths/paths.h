// Path patterns, special folders and user environments.
//
// Backup sets, the always-excluded list, the graylist, the paging-file list
// and the server configuration name files through patterns such as
// "%common application data%\Microsoft" or "%allprofiles%\NTUSER.DAT". The
// service runs as LocalSystem and must see every user's folders, registry
// values and environment, not its own: a pattern expands into one path per
// user it applies to (path_patterns.h), through special, shell and known
// folders (named_folders.h, known_folders.h), registry values and each
// user's environment (user_environment.h), read from the users' hives,
// which are loaded around the work that needs them (user_hives.h).
//
// Users: the configuration store, the server configuration merge, the
// selection trees, the always-excluded list and graylist, the paging files,
// the restore staging clean-up.
//
// Thread-safety: any thread may expand patterns; expansion holds no lock
// and reads the registry live. Hive loading is guarded by one process-wide
// lock. Log suppression is per thread.
#pragma once

#include "runtime/paths/known_folders.h"
#include "runtime/paths/named_folders.h"
#include "runtime/paths/path_patterns.h"
#include "runtime/paths/user_environment.h"
#include "runtime/paths/user_hives.h"
