// The texts the file manager shows and parses for the items of the
// extension's namespace tree: display names of every kind of record in
// the folder that holds it, and the full parsing names, each beginning with
// the namespace root's parsing name.
//
// Thread-safety: safe from any thread once the class ids are loaded; texts
// come from the branding module.
#pragma once

#include "platform/shell/shell_folder.h"

#include <cstdint>
#include <string>
#include <utility>

// What the routines read of the folder that holds the item.
struct NamespaceFolderView {
    // No trailing backslash; empty in a time root.
    std::wstring path;
    // 0 the latest backup, -1 everything ever backed up, else seconds.
    std::int64_t backupTime = 0;
    // The backup time of the time root's simple.map copy.
    std::int64_t mapBackupTime = 0;
    // 5: the file list of one backup set.
    int level = 0;
};

// "::{My Computer}\::{namespace folder class id}".
std::wstring NamespaceRootParsingName();

// The date and the time of a time in seconds since 1970 UTC, in local time
// with the user's short-date and time patterns.
std::pair<std::wstring, std::wstring> FormatBackupTimeTexts(std::int64_t time);

// Only SHGDN_FORPARSING, SHGDN_FORADDRESSBAR and SHGDN_INFOLDER count.
std::wstring GetFolderDisplayName(const NamespaceFolderView& folder, LPCITEMIDLIST item, SHGDNF flags);
std::wstring GetFileDisplayName(const NamespaceFolderView& folder, LPCITEMIDLIST item, SHGDNF flags);
std::wstring GetCategoryDisplayName(const NamespaceFolderView& folder, LPCITEMIDLIST item, SHGDNF flags);
std::wstring GetBackupTimeDisplayName(const NamespaceFolderView& folder, LPCITEMIDLIST item, SHGDNF flags);
