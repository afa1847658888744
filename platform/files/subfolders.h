// Whether a folder holds a subfolder, for the expand button of a folder
// tree, without reading the folder where its link count tells: on most
// Linux file systems a folder's count is 2 plus its subfolders. A count of
// 2 is believed where the file system is known to keep it (ext2 to 4, XFS,
// tmpfs, F2FS); 1 means the file system does not count (btrfs, overlays,
// ext4 past 65,000). Otherwise the folder is read up to its first
// subfolder.
//
// A link to a folder is no subfolder: the trees never list one (reparse
// points are always excluded). A folder the caller may not list holds none.
//
// Thread-safety: safe from any thread; acts as the calling thread's user.
#pragma once

#include <string>

// folder: a Windows-form path.
bool FolderHasSubfolder(const std::wstring& folder);
// The reading for a file system that does not count; posixFolder: the
// folder's POSIX path.
bool ListsSubfolder(const std::string& posixFolder);
