// One item of the shell's namespace as the views show it: a row of a file
// list or a node of the shell tree. An item is made from a path, from a
// folder and a child id, or from an absolute id, and resolves each group
// of what it shows at most once and only when first asked: its parsing
// path; its display name; its small icons; its size and write time; its
// type text. A group that failed is not retried on that item. A sort by
// name asks no icon: only a row drawn looks its icons up.
//
// Icons are indexes into the shell's small-icon list (SystemImageList).
// A write time is in milliseconds since 1970 UTC; -1 is unknown, as for
// an unreadable time or one before 1970.
//
// Thread-safety: on the GUI thread only. FetchDetails of an item without
// a folder reads the StatCache under its lock.
#pragma once

#include <wx/string.h>

#include <cstdint>

class IShellFolder;
class StatCache;
struct ITEMIDLIST;

class ShellItem {
public:
    // cache: where a plain path's attributes are read (null: the disk).
    explicit ShellItem(const wxString& path, StatCache* cache = nullptr);
    // folder: the path's parent folder, bound; gets a reference. The item
    // is parsed there when first needed, which reads the item alone.
    ShellItem(const wxString& path, IShellFolder* folder, StatCache* cache);
    // Adopts child, which is relative to folder; folder gets a reference.
    ShellItem(IShellFolder* folder, ITEMIDLIST* child);
    // Keeps a copy of the absolute list.
    explicit ShellItem(const ITEMIDLIST* absolute);
    // The same with its path known, as a listing gave it: not resolved again.
    ShellItem(const ITEMIDLIST* absolute, const wxString& path);
    // A file known by name only: nothing on the disk is read.
    ShellItem(const wxString& path, std::int64_t size, std::int64_t modified);
    ShellItem(const ShellItem& other);
    ShellItem& operator=(const ShellItem&) = delete;
    ~ShellItem();

    const wxString& GetPath();
    const wxString& GetDisplayName();
    std::int64_t GetSize();
    std::int64_t GetModifiedTime();
    const wxString& GetTypeName();

    // The icons are valid once IsDisplayFetched.
    void FetchDisplayInfo();
    bool IsDisplayFetched() const { return displayFetched; }
    int GetIcon() const { return icon; }
    int GetOpenIcon() const { return openIcon; }
    // No shell path: the path is the text the item was made from.
    bool IsPathSource() { return GetPath(), pathIsSource; }
    IShellFolder* GetParentFolder() const { return parentFolder; }
    const ITEMIDLIST* GetItemId() const { return itemId; }

private:
    void ParseSource();
    void FetchDisplayName();
    void FetchDetails();
    void FetchFileIcons();

    wxString source;
    IShellFolder* parentFolder = nullptr;
    IShellFolder* sourceFolder = nullptr;
    ITEMIDLIST* itemId = nullptr;
    StatCache* statCache = nullptr;
    wxString path;
    bool pathResolved = false;
    wxString displayName;
    int icon = 0;
    int openIcon = 0;
    bool displayFetched = false;
    std::int64_t size = 0;
    std::int64_t modified = -1;
    bool detailsFetched = false;
    wxString type;
    bool typeFetched = false;
    bool pathIsSource = false;
    bool nameFetched = false;
};

// A FILETIME as milliseconds since 1970 UTC; -1 for 0 (unreadable) and
// for a time before 1970.
std::int64_t FileTimeToMilliseconds(std::uint64_t fileTime);
