// The stand-in's own folders, made at their place in the namespace, and
// the junction rule they share. Internal to platform/shell.
#pragma once

#include "platform/shell/shell.h"
#include "platform/shell/shell_item_ids.h"

#include <optional>
#include <string>

// The desktop: My Computer and the user's folder.
IShellFolder* MakeDesktopFolder();
// My Computer: the drive roots of the drive map, sorted, then the classes of
// its NameSpace keys (the user's and the machine's).
IShellFolder* MakeComputerFolder(LPCITEMIDLIST absolute);
// A folder of the file system; path is its Windows form with a trailing
// backslash.
IShellFolder* MakeFileSystemFolder(LPCITEMIDLIST absolute, const std::wstring& path);

// A folder named "NSE.{clsid}" stands for that class when a module is
// registered for it; nullopt for any other item.
std::optional<CLSID> JunctionClass(const FileItem& item);

// The user's own folder (the profile), Windows form; empty when the user
// has none.
std::wstring GetUserShellFolder();

// The key below HKCU and HKLM whose subkeys name My Computer's classes.
extern const wchar_t* const ComputerNameSpaceKey;

// The process's icon list, and the theme name of a file's icon by its
// extension (system_icons.cpp).
HIMAGELIST GetSystemIconListHandle();
std::wstring FileIconName(const std::wstring& extension);

// The icon object of icon number index of a module of the system folder
// ("shell32.dll"), whose theme name system_icons.cpp knows.
IExtractIconW* MakeSystemModuleIcon(const wchar_t* module, int index);
