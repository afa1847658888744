// Paths as the shell's item id lists, for the views that browse folders
// through the file manager. This system's file manager offers neither
// SHParseDisplayName nor a desktop folder to parse with, so every lookup
// answers as the system does when the shell is absent, and the callers
// take their path for that case.
//
// Thread-safety: keeps no state; safe from any thread.
#pragma once

#include "platform/environment/folder_paths.h"

#include <wx/string.h>

// An item id list of the shell; none is ever made here.
struct ItemIdList;

// E_FAIL, list set to null: no shell to parse path with.
HRESULT GetPidlFromPath(const wxString& path, ItemIdList** list);

// The display name of the computer folder (the folder of the drives), as
// the system names it when the shell cannot tell.
wxString GetComputerFolderName();
