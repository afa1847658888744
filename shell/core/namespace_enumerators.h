// The enumerators of the namespace folders (shell/core/namespace_folder.h):
// one class per folder level, each filling the shell's array with
// NamespaceItem records from the folder's lists, which the first Next
// loads from the manifest and the folder keeps for its other enumerators.
// Only SHCONTF_FOLDERS and SHCONTF_NONFOLDERS are looked at.
//
// Next returns S_OK when it returned at least one record, S_FALSE when
// none, E_FAIL when a list cannot be loaded (the list is dropped, so the
// next call tries again) and E_OUTOFMEMORY when a record cannot be had.
// Skip passes over what Next would return; Clone copies the positions.
//
// Thread-safety: used on the thread of their folder; nothing is locked.
#pragma once

#include "shell/core/namespace_folder.h"

// The enumerator of a folder of level 1 to 4 (the folder referenced);
// null for other levels.
IEnumIDList* MakeNamespaceFolderEnum(CNamespaceFolder* folder, SHCONTF flags);

// The files of backup set `category` in the local simple.map copy at path,
// each with its version at backupTime (the manifest referenced): opened by
// its Reset, whose error is returned (with no enumerator) when it fails.
HRESULT CreateBackupSetEnum(const wxString& path, std::int64_t category, std::int64_t backupTime,
                            SqliteManifest* manifest, IEnumIDList** items);
