// Known folders by id: a fixed or common folder's one path, or each user's
// path of a per-user folder, from the user's "User Shell Folders" key or
// else from the folder's definition below its parent.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/environment/known_folders.h"

#include <wx/arrstr.h>
#include <wx/string.h>

// Without sid: appends the folder's paths to values and sids (every loaded
// hive but ".DEFAULT" for a per-user folder). With sid: writes that user's
// path into *path instead. True when a path was found; a virtual folder
// gives none.
bool GetKnownFolderPaths(const KnownFolderManager& manager, const GUID& id, wxArrayString& values,
                         wxArrayString& sids, const wxString& sid = wxString(), wxString* path = nullptr);
