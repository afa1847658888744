// The entries of a folder on disk as the file-system views list them: its
// sub-folders for the tree, its files for the file list, in the order the
// folder gives them, hidden ones only as Explorer's settings allow. A
// folder that cannot be read lists nothing, and the always-excluded list's
// entries are left out.
//
// Thread-safety: keeps no state; safe from any thread.
#pragma once

#include <wx/arrstr.h>

struct ShellViewResources;

enum class FolderEntryKind { Folders, Files };

// Full paths of the entries of folder (with or without its trailing
// backslash) of the kind, "." and ".." left out.
wxArrayString ListFolderEntries(const wxString& folder, FolderEntryKind kind, const ShellViewResources& resources);
