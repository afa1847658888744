// The bytes of the item ids that the stand-in's own folders make. Internal
// to platform/shell.
//
//   class item    0x1F, a sort-order byte, the class id (16 bytes): My
//                 Computer on the desktop, a NameSpace class under My
//                 Computer; 20 bytes with the size, as extensions that
//                 look for their junction item expect
//   root item     0x2F, a Windows-form folder path, UTF-16LE with its null:
//                 a drive root "D:\", a share "\\srv\share", the user's folder
//   file item     0x31 (folder) or 0x32 (file), attributes (4 bytes), size
//                 (8), last write time (8, a FILETIME), the name, UTF-16LE
//                 with its null
// Numbers are little-endian. The size and time are those of the
// enumeration, so that columns cost no look-up of the file.
#pragma once

#include "platform/shell/shell_folder.h"

#include <optional>
#include <string>

constexpr BYTE ClassItemKind = 0x1F;
constexpr BYTE ClassItemSortOrder = 0x50;
constexpr BYTE RootItemKind = 0x2F;
constexpr BYTE FolderItemKind = 0x31;
constexpr BYTE FileItemKind = 0x32;

struct FileItem {
    bool folder = false;
    DWORD attributes = 0;
    ULONGLONG size = 0;
    FILETIME writeTime{};
    std::wstring name;
};

LPITEMIDLIST MakeClassItem(const CLSID& clsid);
LPITEMIDLIST MakeRootItem(const std::wstring& path);
LPITEMIDLIST MakeFileItem(const FileItem& item);

// The kind of the first id; 0 for an empty list.
BYTE ItemKind(LPCITEMIDLIST item);
std::optional<CLSID> ReadClassItem(LPCITEMIDLIST item);
std::optional<std::wstring> ReadRootItem(LPCITEMIDLIST item);
std::optional<FileItem> ReadFileItem(LPCITEMIDLIST item);
