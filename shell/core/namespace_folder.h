// CNamespaceFolder: the shell folder through which the file manager shows
// what the backup servers hold for this machine, as the local manifest
// records it. Every folder of that tree is one object with a level, a
// backup time and a path:
//
//   level 1  machine root: one BackupTime item per backup time (no item of
//            the tree leads there)
//   level 2  a backup time (the namespace root is the latest, time -1):
//            drives and server roots, then, in the configuration utility
//            only, the backup sets of that backup
//   level 3  a folder: sub-folders, then files
//   level 4  a file: its versions, newest first
//   level 5  a backup set: its files with their full paths
//
// Items carry every value the view needs (shell/core/namespace_item.h), so
// attributes, columns and comparisons never query the manifest. The lists
// behind the enumerators are loaded on first use and kept in the folder;
// a folder never re-reads them, a new folder object sees a changed
// manifest.
//
// Thread-safety: a folder and its children are used on the thread that
// made the root, with that thread's manifest; only the reference count is
// interlocked.
#pragma once

#include "client/restore/simple_map.h"
#include "platform/shell/item_id_list.h"
#include "stores/manifest/sqlite_manifest.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct NamespaceFolderView;

// Lets other parts of the shell share a folder's manifest.
class ITavroShellFolder : public IUnknown {
public:
    // The folder's manifest with a reference for the caller.
    virtual HRESULT GetManifest(SqliteManifest** manifest) = 0;

protected:
    ~ITavroShellFolder() = default;
};
inline constexpr IID IID_ITavroShellFolder{0xB25D16E4, 0x7340, 0x460D, {0x81, 0x37, 0x0B, 0xDC, 0xC8, 0x20, 0xF4, 0x83}};

// The backup-time column's property set.
inline constexpr GUID NamespaceBackupTimeFmtid{0x9115783D, 0x3A58, 0x43D9, {0xB2, 0xEE, 0x02, 0x7F, 0x07, 0xB5, 0xBE, 0x5F}};

enum NamespaceLevel : int {
    NamespaceLevelMachine = 1,
    NamespaceLevelBackupTime = 2,
    NamespaceLevelFolder = 3,
    NamespaceLevelFile = 4,
    NamespaceLevelBackupSet = 5,
};

// The lists the enumerators fill on first use (shell/core/namespace_enumerators.h).
struct NamespaceChildLists {
    std::optional<std::vector<std::int64_t>> backupTimes;
    std::optional<std::vector<wxString>> roots;
    // The backup sets of the time root's simple.map, by id.
    std::map<std::int64_t, SimpleMapCategory> categories;
    std::optional<std::vector<wxString>> subFolders;
    std::optional<std::vector<ManifestFileEntry>> files;
    std::optional<std::vector<PatchInfo>> versions;
};

class CNamespaceFolder : public IShellFolder2, public IPersistFolder2, public ITavroShellFolder {
public:
    // The namespace root: level 2 at the latest backup (-1), empty path, on
    // the given manifest (referenced; null answers "no backups").
    static CNamespaceFolder* CreateRoot(SqliteManifest* manifest);

    HRESULT QueryInterface(REFIID riid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT ParseDisplayName(HWND window, IBindCtx* context, const wchar_t* displayName, ULONG* eaten,
                             PIDLIST_ABSOLUTE* item, ULONG* attributes) override;
    HRESULT EnumObjects(HWND window, SHCONTF flags, IEnumIDList** items) override;
    HRESULT BindToObject(LPCITEMIDLIST item, IBindCtx* context, REFIID riid, void** object) override;
    HRESULT BindToStorage(LPCITEMIDLIST item, IBindCtx* context, REFIID riid, void** object) override;
    HRESULT CompareIDs(std::intptr_t parameter, LPCITEMIDLIST first, LPCITEMIDLIST second) override;
    HRESULT CreateViewObject(HWND owner, REFIID riid, void** object) override;
    HRESULT GetAttributesOf(unsigned count, LPCITEMIDLIST* items, SFGAOF* attributes) override;
    HRESULT GetUIObjectOf(HWND owner, unsigned count, LPCITEMIDLIST* items, REFIID riid, unsigned* reserved,
                          void** object) override;
    HRESULT GetDisplayNameOf(LPCITEMIDLIST item, SHGDNF flags, STRRET* name) override;
    HRESULT SetNameOf(HWND window, LPCITEMIDLIST item, const wchar_t* name, SHGDNF flags,
                      PITEMID_CHILD* newItem) override;

    HRESULT GetDefaultSearchGUID(GUID* guid) override;
    HRESULT EnumSearches(IUnknown** searches) override;
    HRESULT GetDefaultColumn(DWORD reserved, ULONG* sort, ULONG* display) override;
    HRESULT GetDefaultColumnState(unsigned column, DWORD* flags) override;
    HRESULT GetDetailsEx(LPCITEMIDLIST item, const SHCOLUMNID* column, VARIANT* value) override;
    HRESULT GetDetailsOf(LPCITEMIDLIST item, unsigned column, SHELLDETAILS* details) override;
    HRESULT MapColumnToSCID(unsigned column, SHCOLUMNID* id) override;

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT Initialize(PCIDLIST_ABSOLUTE folder) override;
    HRESULT GetCurFolder(PIDLIST_ABSOLUTE* folder) override;

    HRESULT GetManifest(SqliteManifest** manifest) override;

    int Level() const { return level; }
    std::int64_t BackupTime() const { return backupTime; }
    void SetBackupTime(std::int64_t time) { backupTime = time; }
    std::int64_t MapBackupTime() const { return mapBackupTime; }
    std::int32_t CategoryId() const { return categoryId; }
    const std::wstring& Path() const { return path; }
    const wxString& MachineId() const { return machineId; }
    SqliteManifest* Manifest() const { return manifest; }
    LPCITEMIDLIST Absolute() const { return absolute.get(); }
    NamespaceChildLists& Lists() { return lists; }

private:
    CNamespaceFolder(SqliteManifest* manifest, const wxString& machineId, const wxString& computerName, int level,
                     std::int64_t backupTime, const std::wstring& path, std::int32_t categoryId);
    virtual ~CNamespaceFolder();

    NamespaceFolderView View() const;
    HRESULT ParseSegments(const std::wstring& name, OwnedItemIdList& list, ULONG& eaten);
    // The value of an item in a column's property (namespace_columns.cpp).
    HRESULT GetColumnValue(LPCITEMIDLIST item, const SHCOLUMNID& key, VARIANT* value, SHELLDETAILS* details);
    // The order of two single items by the column and flags of parameter.
    int CompareItems(std::intptr_t parameter, LPCITEMIDLIST first, LPCITEMIDLIST second);
    HRESULT CompareNamespaceChildren(std::intptr_t parameter, LPCITEMIDLIST first, LPCITEMIDLIST second);

    std::atomic<std::int32_t> references{1};
    const int level;
    OwnedItemIdList absolute;
    SqliteManifest* manifest;
    const wxString machineId;
    const wxString computerName;
    std::int64_t backupTime;
    // The backup time of the simple.map that belongs to this backup time;
    // -1 when none does (level 2 only).
    std::int64_t mapBackupTime = -1;
    const std::int32_t categoryId;
    NamespaceChildLists lists;
    const std::wstring path;
};

// The attributes of one item in a folder of that path and backup time.
SFGAOF NamespaceItemAttributes(LPCITEMIDLIST item, const std::wstring& folderPath, std::int64_t folderTime);
