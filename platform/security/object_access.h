// Who may reach a folder, as its owner, group and mode: the stand-in for the
// access lists that the service's least-privilege set-up puts on its
// program folder, its Config and Data folders and its registry keys (a key
// is a folder, platform/registry/reg_key.h).
//
// The change is made on a descriptor of the folder itself, opened without
// following a link, so that it cannot be pointed at another file.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>

enum class ObjectAccess {
    EveryoneReads,  // root's, mode 0755: everyone reads, only root writes
    Administrators, // root's and the administrators group's, mode 02770:
                    // the group reads and writes, others have no access;
                    // new entries take the group
    AdministratorsEveryoneReads, // as Administrators, and others read (02775)
    SystemOnly,                  // root's, mode 0700
};

// The folder open as folderDescriptor; FALSE with the last error.
BOOL SetOpenFolderAccess(int folderDescriptor, ObjectAccess access, DWORD administratorsGroup);
// The folder at a Windows-form path.
BOOL SetFolderAccess(const std::wstring& path, ObjectAccess access, DWORD administratorsGroup);

// What a file made in an Administrators folder inherits where access lists
// exist: the folder's group, which may read and write it as it may the
// folder. For a file at posixPath in a set-group-id folder its group may
// write; elsewhere nothing changes. A link is not followed, and a file with
// other hard links or of another owner (for a caller other than root) is
// left as it is: FALSE with ERROR_ACCESS_DENIED.
BOOL InheritFolderGroupAccess(const std::string& posixPath);
