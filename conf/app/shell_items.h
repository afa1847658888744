// The shell calls the configuration utility's views share: a path as an
// item id list, a STRRET as text, and the name of My Computer.
//
// Thread-safety: keeps no state; safe from any thread.
#pragma once

#include "platform/shell/shell.h"

#include <wx/string.h>

// The absolute item id list of a path (the caller frees it with ILFree).
HRESULT GetPidlFromPath(LPITEMIDLIST* list, const wxString& path);
// The shell folder of a folder's path, one reference for the caller.
HRESULT BindToFolder(const wxString& folder, IShellFolder** result);
// The id of path's item relative to folder, its parent, bound (the
// caller frees it with ILFree); null when the folder cannot parse the
// name or names the item otherwise than path.
LPITEMIDLIST ParseInFolder(IShellFolder* folder, const wxString& path);
// The STRRET's text; its buffer is freed. item: the id it describes.
wxString ConvertStrRetToString(STRRET& name, LPCITEMIDLIST item);

// The display name of My Computer, the folder of the drives.
wxString GetComputerFolderName();
