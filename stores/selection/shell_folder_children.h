// Counting the children of a folder of a shell namespace (the namespace
// folder of the files backed up at one time), for the trees that show one
// and decide their children buttons by a count.
//
// Thread-safety: as safe as the folder's own calls.
#pragma once

#include <wx/string.h>

class IShellFolder;

// The items of the folder that path names in folder (hidden ones included;
// only sub-folders when foldersOnly); 0 when path does not parse or bind,
// or the folder cannot be listed. stopAtFirst: 1 at the first item.
int CountShellFolderChildren(bool foldersOnly, IShellFolder* folder, const wxString& path, bool stopAtFirst);
