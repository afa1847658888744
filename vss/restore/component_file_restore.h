// Restoring a component's files by its writer's restore method: all or
// nothing into targets opened first, plainly, with a service stopped, or
// by a move left to the next start.
//
// Restore methods (VSS_RESTOREMETHOD_ENUM): 1 restore if not there, 2 if it
// can replace, 3 stop the writer's service, restore, start it, 4 to the
// alternate location, 5 at the next start, 6 at the next start if it
// cannot replace. Results (VSS_FILE_RESTORE_STATUS): 1 none restored, 2
// all, 3 some failed.
//
// A target is in use when another handle holds a lock on it (files.h), as
// a file opened without sharing is on Windows. Method 5 keeps its copies
// beside their targets: the move at the next start is a rename, which
// needs one file system.
//
// Thread-safety: runs on the VSS restore thread.
#pragma once

#include "vss/restore/restore_file_list.h"

#include "platform/base/win_types.h"

#include <vector>

// methodInfo: the writer whose restore method and service to stop apply.
VSS_FILE_RESTORE_STATUS RestoreComponentFiles(VssComponentInfo& component, const VssWriterInfo& methodInfo,
                                              const RestoreFileList& files);

// Opens every target for writing (method 1: only a file that does not
// exist yet) and locks it whole. At the first failure the handles opened
// are closed and, for method 1, the files just made deleted; false.
bool OpenAtomicTargets(const RestoreFileList& files, VSS_RESTOREMETHOD_ENUM method, std::vector<HANDLE>& handles);

// Copies every file over its opened target (restore_copy.h) and closes
// the handles: 2, or 3 when any file failed.
VSS_FILE_RESTORE_STATUS CopyAtomic(std::vector<HANDLE>& handles, const RestoreFileList& files);
