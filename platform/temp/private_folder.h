// Folders for a process's private work files: the service's temporary
// files, which hold plain copies of the files being backed up.
//
// On Windows such a folder carries a security descriptor that grants its
// owner alone; here ownership and mode bits say the same. A folder may hold
// a private folder when nobody but its owner (the calling process's user or
// root) can rename or replace its entries; the private folder itself belongs
// to the calling process's user and nobody else may enter it (mode 0700).
// Only the folders themselves are looked at, not the folders above them,
// except by IsSafeFolderPath, which a folder another user made for the
// process to work in must pass.
//
// Thread-safety: every call is safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <string>

// True when path (Windows form) names a folder that belongs to the calling
// process's user or to root and that nobody else may write to, unless its
// sticky bit keeps them to their own entries (as in /tmp). Otherwise false
// with ERROR_PATH_NOT_FOUND (missing), ERROR_DIRECTORY (no folder) or
// ERROR_ACCESS_DENIED (other users could change its entries).
bool IsProtectedFolder(const std::wstring& path);

// Makes path a new folder that only the calling process's user may use
// (mode 0700, whatever the umask lets others have). False with
// ERROR_ALREADY_EXISTS when an entry of that name is there; other failures
// as CreateDirectoryW reports them.
bool CreateNewPrivateFolder(const std::wstring& path);

// Makes path a folder that only the calling process's user may use (mode
// 0700), or accepts one that exists and is private (IsPrivateFolder). Its
// mode is never changed. False with ERROR_ACCESS_DENIED for an existing
// entry that is not such a folder; other failures as CreateDirectoryW
// reports them.
bool CreatePrivateFolder(const std::wstring& path);

// Makes the private folder named name below base for the calling process's
// user, or takes back one made earlier, and gives its path (ending with
// "\"). REQUIRES: IsProtectedFolder(base). Where nobody else may add
// entries to base, the folder is "<base><name>\" (CreatePrivateFolder).
// Where others may (a shared folder such as /tmp, whose sticky bit keeps
// them to their own entries), a fixed name could be taken first by anyone:
// the folder is "<base><name>-XXXXXX\" instead, with six characters nobody
// can foresee, made only where no entry was (as mkdtemp makes it), or the
// first such folder found that is already private to the user.
bool MakePrivateFolder(const std::wstring& base, const std::wstring& name, std::wstring& folder);

// True when path is a folder, no symbolic link, owned by the calling
// process's user, without any access for group or others. Otherwise false
// with ERROR_PATH_NOT_FOUND (missing) or ERROR_ACCESS_DENIED.
bool IsPrivateFolder(const std::wstring& path);

// True when nobody but root, the calling process's user and user can
// change the folder at path (Windows form) or put another in its place:
// every entry from "/" down to it is a folder, no symbolic link, of one of
// them, and nobody else may write to it; a folder above may let others
// write where its sticky bit keeps them to their own entries (as in /tmp).
// The path is walked on descriptors and no link on it is followed.
// Otherwise false with ERROR_PATH_NOT_FOUND (missing), ERROR_DIRECTORY (no
// folder), ERROR_CANT_RESOLVE_FILENAME (a link) or ERROR_ACCESS_DENIED
// (others could change it), and failedAt the Windows form of the entry
// that failed (path itself when it has no POSIX form).
bool IsSafeFolderPath(const std::wstring& path, DWORD user, std::wstring& failedAt);
