// The icon objects of the namespace folder's items. None draws an icon: each
// names an icon file and an index in it, and the shell extracts the icon
// (Extract answers S_FALSE). A backup time shows the system's date-and-time
// icon, a drive the Drive type's icon, a folder or backup set the Folder
// type's (open or closed), a file the icon of its type, looked up in HKCR
// by its extension.
//
// The locations are looked up once per process and kept: the four fixed
// ones when found (a missing DefaultIcon is tried again at the next
// request), a file type's per extension, compared exactly, whether found
// or not. GetIconLocation answers E_FAIL for an empty location.
//
// Thread-safety: the caches have locks of their own; an object's reference
// count is interlocked. Every object holds a module reference for its life.
#pragma once

#include "platform/shell/shell_folder.h"

// The icon object of an item by its kind (the folder asked for
// IExtractIconW; namespace_folder.cpp picks a network server root's
// elsewhere). Null for a kind that has none.
IExtractIconW* MakeTimeIcon();
IExtractIconW* MakeDriveIcon();
IExtractIconW* MakeFolderIcon();
// name: the file's name, or its full path under a backup set.
IExtractIconW* MakeFileIcon(const std::wstring& name);
