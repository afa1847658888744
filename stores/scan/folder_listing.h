// One folder's entries for the walks of the scan cache, each entry's
// attributes handed to the StatMachine as the listing found them.
//
// Thread-safety: keeps no state; the StatMachine belongs to the caller.
#pragma once

#include "platform/files/files.h"

#include <wx/string.h>

#include <functional>

class StatMachine;

using FolderEntryVisitor = std::function<void(const wxString& path, const WIN32_FILE_ATTRIBUTE_DATA& attributes)>;

// Visits every entry of the folder but "." and ".." with its full path
// (folder, a backslash, name), but for those IsSkippedKind skips. A folder
// that cannot be listed has no entries.
void ListFolderEntries(const wxString& folder, StatMachine& attributes, const FolderEntryVisitor& visit);

// Only files, folders and links are listed: a pipe, socket or device node
// (FILE_ATTRIBUTE_DEVICE) would hold a read up or never end it. True, logged,
// for such an entry.
bool IsSkippedKind(const wxString& path, DWORD attributes);

inline bool IsFolder(const WIN32_FILE_ATTRIBUTE_DATA& attributes)
{
    return (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
