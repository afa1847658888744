// The service's temporary folder and temporary files. File preparation, the
// encoders, the configuration request, the server-configuration merge, the
// update download and the restore session write their work files (plain
// copies, patches, share files, downloads) to temporary files before they
// are sent or applied.
//
// The folder is chosen once at service start-up (InitTempDirectory): the
// process's TEMP, or the machine option "tempdir", or the Windows folder's
// Temp, or the current directory, whichever first exists, cannot be
// changed by other users and is no drive's root, else the Data folder;
// below it the service keeps a private folder named by the product prefix
// that only its own account may enter, so that the plain copies stay
// unreadable to other users. In a folder that other users share, that name
// gets a suffix nobody can foresee, so nobody can take it first. Names in it are handed out
// from a process-wide counter; the files themselves are made by the callers,
// always with CREATE_NEW, which never follows or reuses an entry that
// exists. CleanTempFiles deletes what earlier runs left behind.
//
// Thread-safety: every function is safe from any thread. InitTempDirectory
// is meant to run once, before the service's threads start.
#pragma once

#include "runtime/temp/clean_temp_files.h"
#include "runtime/temp/temp_directory.h"
#include "runtime/temp/temp_files.h"
