// The records that carry the items of the extension's namespace tree
// through the shell: one NamespaceItem per item id, in the shell's byte
// layout (little-endian, 64-bit fields unaligned), always a multiple of 4
// bytes long and zero after the name's terminator, so that two records of
// equal values are equal byte for byte.
//
//   0  u16 size        2  u16 kind         4  u32 reserved (0)
//   BackupTime: 8 int64 time (16 bytes in all)
//   Folder:     8 the segment name, UTF-16, terminated
//   File and FileVersion: 8 int64 file size (-1 a deletion), 16 u32
//               attributes, 20 u64 mtime, 28 u64 ctime, 36 u64 backup
//               time, 44 the name, UTF-16, terminated
//   Category:   8 int32 set id, 12 u32 flag word, 16 the name
//
// Thread-safety: pure functions over caller-owned memory.
#pragma once

#include "platform/shell/shell_folder.h"

#include <cstdint>
#include <string>

enum class NamespaceItemKind : std::uint16_t {
    BackupTime = 2,
    Folder = 4,
    File = 8,
    FileVersion = 10,
    Category = 16,
};

// Single bits that code tests.
constexpr std::uint16_t kNamespaceItemIsFile = 8;
constexpr std::uint16_t kNamespaceItemHasTime = 2;
constexpr std::uint16_t kNamespaceItemIsFolder = 4;
constexpr std::uint16_t kNamespaceItemIsCategory = 16;

struct NamespaceFileValues {
    std::int64_t fileSize = 0;
    std::uint32_t attributes = 0;
    std::uint64_t mtime = 0;
    std::uint64_t ctime = 0;
    std::uint64_t backupTime = 0;
};

// Records in task memory, with the two zero bytes that end a one-item list;
// the caller frees them with CoTaskMemFree. Null when memory runs out. A
// name too long for a 16-bit size is cut to the room the record has.
LPITEMIDLIST MakeBackupTimeItem(std::int64_t time);
LPITEMIDLIST MakeFolderItem(const std::wstring& name);
LPITEMIDLIST MakeFileItem(NamespaceItemKind kind, const NamespaceFileValues& values, const std::wstring& name);
LPITEMIDLIST MakeCategoryItem(std::int32_t id, std::uint32_t flags, const std::wstring& name);

// Readers of a record. Every reader checks the size against the fields it
// reads: a record that is too short reads as zero and an empty name.
std::uint16_t GetNamespaceItemSize(LPCITEMIDLIST item);
std::uint16_t GetNamespaceItemKind(LPCITEMIDLIST item);
std::int64_t GetBackupTimeItemTime(LPCITEMIDLIST item);
NamespaceFileValues GetFileItemValues(LPCITEMIDLIST item);
std::int32_t GetCategoryItemId(LPCITEMIDLIST item);
std::uint32_t GetCategoryItemFlags(LPCITEMIDLIST item);
// The name of a Folder, File, FileVersion or Category record, up to its
// terminator or the record's end.
std::wstring GetNamespaceItemName(LPCITEMIDLIST item);
// The same into name, reusing its storage.
void GetNamespaceItemName(LPCITEMIDLIST item, std::wstring& name);
