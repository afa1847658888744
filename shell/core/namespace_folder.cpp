/*
 * Implements a shell folder over the local manifest, where one class plays every level of the tree
 * and the level, backup time and path fixed by its maker decide what it shows. ParseDisplayName
 * turns text into a list of items, EnumObjects hands out the enumerator of the children, and
 * BindToObject walks a list of items to the folder it ends at. That child shares the parent's
 * manifest by reference and receives its absolute list through Initialize before anyone else sees
 * it. Attributes, icons and names are worked out from the items' own kind and name together with
 * the folder's place.
 */
#include "shell/core/namespace_folder.h"

#include "platform/files/files.h"
#include "platform/shell/context_menu.h"
#include "platform/shell/shell.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/settings/user_info.h"
#include "shell/core/namespace_context_menu.h"
#include "shell/core/namespace_display_names.h"
#include "shell/core/namespace_enumerators.h"
#include "shell/core/namespace_icons.h"
#include "shell/core/namespace_item.h"
#include "shell/core/namespace_view_callback.h"
#include "shell/core/shell_class_ids.h"
#include "shell/core/shell_module_references.h"
#include "shell/core/simple_map_copy.h"
#include "shell/core/simple_map_lines.h"

#include <algorithm>
#include <cwchar>

namespace {

// Interfaces the folder refuses at once: the file manager asks them of
// every folder it binds.
constexpr IID IID_IPropertyStore{0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};
constexpr IID IID_IPropertyStoreFactory{0xBC110B6D, 0x57E8, 0x4148, {0xA9, 0xC6, 0x91, 0x01, 0x5A, 0xB2, 0xF3, 0xA5}};

// SFGAO_HASSUBFOLDER is claimed without a look at the manifest, so an item can be shown as
// expandable and still turn out to hold no sub-folders.
constexpr SFGAOF kFolderItemAttributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_ISSLOW;

// Compares the whole kind word, unlike the tests against kNamespaceItemIsFile and its like, which
// look at single bits shared by several kinds.
bool Has(std::uint16_t kind, NamespaceItemKind value)
{
    return kind == static_cast<std::uint16_t>(value);
}

// The backup time of the simple.map version that belongs to a time; -1 when
// the manifest holds none.
std::int64_t SimpleMapTime(SqliteManifest* manifest, std::int64_t time)
{
    if (!manifest)
        return -1;
    const std::unique_ptr<PatchInfo> info = manifest->GetPatchInfo("simple.map", time);
    return info ? std::int64_t(info->backuptime) : -1;
}

// "::B" or "::S" followed by a decimal number that fits 64 bits; a set's
// segment may go on with ":" and its flag word, which the copy gives anyway.
bool ParseDecimalSegment(const std::wstring& segment, std::int64_t& value)
{
    // The search starts behind the prefix so that its own colons are not found. "::S12:5" gives
    // end 5 and the number 12; without a further colon find returns npos and min falls back to the
    // segment's size.
    const std::size_t end = segment.starts_with(L"::S") ? std::min(segment.find(L':', 3), segment.size())
                                                         : segment.size();
    // At least one digit and at most 19, the length of INT64_MAX; a longer number is refused even
    // if it only has leading zeros.
    if (end <= 3 || end > 3 + 19)
        return false;
    std::int64_t number = 0;
    for (std::size_t index = 3; index < end; ++index) {
        const wchar_t digit = segment[index];
        if (digit < L'0' || digit > L'9')
            return false;
        // Tests before multiplying, since signed overflow is undefined. With number
        // 922337203685477580 a digit 7 passes and gives exactly INT64_MAX, while for 8 the limit
        // drops to 922337203685477579 and the segment is refused.
        if (number > (INT64_MAX - (digit - L'0')) / 10)
            return false;
        number = number * 10 + (digit - L'0');
    }
    // Written only once every digit has been accepted, so a refused segment leaves the caller's
    // value as it was.
    value = number;
    return true;
}

// Takes ownership of item whether or not it succeeds. A null item counts as a failed allocation,
// so callers pass a Make function's result straight in and test only here; on failure list keeps
// its old content.
bool AppendItem(OwnedItemIdList& list, LPITEMIDLIST item)
{
    if (!item)
        return false;
    OwnedItemIdList owned(item);
    // ILCombine builds a new list from copies of both, which is why the appended item can be freed
    // and the old list replaced.
    OwnedItemIdList combined(ILCombine(list.get(), owned.get()));
    if (!combined)
        return false;
    list = std::move(combined);
    return true;
}

// The empty path is that of the root, so the first name gets no separator: "" and "C:" give "C:",
// then "C:" and "Users" give "C:\Users".
std::wstring JoinPath(const std::wstring& path, const std::wstring& name)
{
    return path.empty() ? name : path + L"\\" + name;
}

// Looks only at the second character, so "C:" passes and so would a longer name with a colon
// there.
bool IsDriveName(const std::wstring& name)
{
    return name.size() >= 2 && name[1] == L':';
}

bool IsServerRootName(const std::wstring& name)
{
    return name.starts_with(L"\\\\");
}

// The computer's own icon object, as the desktop gives it for My Computer.
HRESULT ComputerIcon(HWND owner, void** object)
{
    IShellFolder* desktop = nullptr;
    HRESULT result = SHGetDesktopFolder(&desktop);
    if (FAILED(result))
        return result;
    PIDLIST_ABSOLUTE computer = nullptr;
    // The desktop gives icons only for items, so the computer's class id is first parsed into one.
    result = desktop->ParseDisplayName(owner, nullptr, L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", nullptr,
                                       &computer, nullptr);
    if (SUCCEEDED(result)) {
        // The computer lies directly below the desktop, so its absolute list is also the one-item
        // child list that GetUIObjectOf expects.
        LPCITEMIDLIST items[] = {computer};
        result = desktop->GetUIObjectOf(owner, 1, items, IID_IExtractIconW, nullptr, object);
        ILFree(computer);
    }
    desktop->Release();
    return result;
}

// The icon object of the items, which must agree on their kind.
HRESULT ItemsIcon(HWND owner, unsigned count, LPCITEMIDLIST* items, void** object)
{
    // Needs at least one item; GetUIObjectOf returns before this call when count is zero.
    const std::uint16_t kind = GetNamespaceItemKind(items[0]);
    const std::wstring name = GetNamespaceItemName(items[0]);
    for (unsigned index = 1; index < count; ++index) {
        const bool sameKind = GetNamespaceItemKind(items[index]) == kind;
        const bool sameDrive = IsDriveName(GetNamespaceItemName(items[index])) == IsDriveName(name);
        // Several files never share an icon, because a file's icon is made from its name. Folders
        // must be all drives or all not: "C:" and "D:" get the drive icon, "C:" and "Users" fail.
        if (!sameKind || (kind & kNamespaceItemIsFile) || (Has(kind, NamespaceItemKind::Folder) && !sameDrive))
            return E_FAIL;
    }
    IExtractIconW* icon = nullptr;
    // Drives and server roots are Folder items too, so their tests must come before the plain
    // folder case or they would get the ordinary folder icon.
    if (Has(kind, NamespaceItemKind::BackupTime))
        icon = MakeTimeIcon();
    else if (Has(kind, NamespaceItemKind::Folder) && IsDriveName(name))
        icon = MakeDriveIcon();
    else if (Has(kind, NamespaceItemKind::Folder) && IsServerRootName(name))
        return ComputerIcon(owner, object);
    else if (Has(kind, NamespaceItemKind::Folder) || Has(kind, NamespaceItemKind::Category))
        icon = MakeFolderIcon();
    else if (Has(kind, NamespaceItemKind::File) || Has(kind, NamespaceItemKind::FileVersion))
        icon = MakeFileIcon(name);
    else
        return E_NOINTERFACE;
    *object = icon;
    return S_OK;
}

} // namespace

SFGAOF NamespaceItemAttributes(LPCITEMIDLIST item, const std::wstring& folderPath, std::int64_t folderTime)
{
    const std::uint16_t kind = GetNamespaceItemKind(item);
    // The same bit makes BindToObject go to the machine level; such an item reports no attributes
    // at all.
    if (kind & 1)
        return 0;
    if (Has(kind, NamespaceItemKind::Folder))
        return kFolderItemAttributes;
    // With an empty path a backup time opens as a folder but is marked as left out of enumeration;
    // below a path it is a leaf.
    if (Has(kind, NamespaceItemKind::BackupTime))
        return folderPath.empty() ? kFolderItemAttributes | SFGAO_NONENUMERATED : SFGAO_ISSLOW;
    if (Has(kind, NamespaceItemKind::FileVersion))
        return SFGAO_ISSLOW;
    // At the latest backup a file opens as the folder of its versions.
    if (Has(kind, NamespaceItemKind::File))
        return folderTime == -1 ? kFolderItemAttributes : SFGAO_ISSLOW;
    // A set lists only files with their full paths, so it is a folder without the sub-folder flag.
    if (Has(kind, NamespaceItemKind::Category))
        return SFGAO_FOLDER | SFGAO_ISSLOW;
    return 0;
}

// The new folder carries one reference, which belongs to the caller. It has no absolute list until
// Initialize is called, and GetCurFolder fails until then.
CNamespaceFolder* CNamespaceFolder::CreateRoot(SqliteManifest* manifest)
{
    return new CNamespaceFolder(manifest, GetMachineId(), GetCachedComputerName(), NamespaceLevelBackupTime, -1, L"",
                                -1);
}

// Takes a module reference, so that the library stays loaded while a folder lives, and a manifest
// reference of its own; the destructor gives both back.
CNamespaceFolder::CNamespaceFolder(SqliteManifest* manifest, const wxString& machineId, const wxString& computerName,
                                   int level, std::int64_t backupTime, const std::wstring& path,
                                   std::int32_t categoryId)
    : level(level), manifest(manifest), machineId(machineId), computerName(computerName), backupTime(backupTime),
      categoryId(categoryId), path(path)
{
    AddShellModuleReference();
    if (manifest)
        manifest->AddRef();
    // Only a backup-time folder offers backup sets, so the other levels save this query and keep
    // -1.
    if (level == NamespaceLevelBackupTime)
        mapBackupTime = SimpleMapTime(manifest, backupTime);
}

CNamespaceFolder::~CNamespaceFolder()
{
    if (manifest)
        manifest->Release();
    ReleaseShellModuleReference();
}

// The casts matter because IUnknown is inherited along several bases: each interface needs its own
// base pointer, and IUnknown must give the same pointer on every request, as COM compares objects
// by it.
HRESULT CNamespaceFolder::QueryInterface(REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IShellFolder) ||
        IsEqualGUID(riid, IID_IShellFolder2)) {
        *object = static_cast<IShellFolder2*>(this);
    } else if (IsEqualGUID(riid, IID_ITavroShellFolder)) {
        *object = static_cast<ITavroShellFolder*>(this);
    } else if (IsEqualGUID(riid, IID_IPersist) || IsEqualGUID(riid, IID_IPersistFolder) ||
               IsEqualGUID(riid, IID_IPersistFolder2)) {
        *object = static_cast<IPersistFolder2*>(this);
    } else {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CNamespaceFolder::AddRef()
{
    return ULONG(++references);
}

ULONG CNamespaceFolder::Release()
{
    // The count is kept in a local because the members are gone after delete.
    const std::int32_t left = --references;
    if (left == 0)
        delete this;
    return ULONG(left);
}

// Bundles the folder's place for the display name functions, which take this record instead of the
// folder.
NamespaceFolderView CNamespaceFolder::View() const
{
    return {path, backupTime, mapBackupTime, level};
}

HRESULT CNamespaceFolder::ParseDisplayName(HWND, IBindCtx*, const wchar_t* displayName, ULONG* eaten,
                                           PIDLIST_ABSOLUTE* item, ULONG*)
{
    if (!displayName || !item)
        return E_INVALIDARG;
    *item = nullptr;
    // Two zero bytes are the terminator alone, a valid empty list that AppendItem can extend. An
    // empty display name therefore succeeds with an empty list.
    OwnedItemIdList list(static_cast<LPITEMIDLIST>(CoTaskMemAlloc(2)));
    if (!list)
        return E_OUTOFMEMORY;
    list->mkid.cb = 0;
    ULONG parsed = 0;
    const HRESULT result = ParseSegments(displayName, list, parsed);
    if (FAILED(result))
        return result;
    // Set only on success; after a failure the caller finds a null item and its eaten count
    // unchanged.
    if (eaten)
        *eaten = parsed;
    *item = list.release();
    return S_OK;
}

// Cuts the name at backslashes and appends one item per segment, apart from "::M", which only sets
// the machine for later "::S" segments. A "::B" segment adds an item and also changes the time
// used for what follows. "C:\Users\a.txt" gives the folders C: and Users, then a file or a folder
// for a.txt.
HRESULT CNamespaceFolder::ParseSegments(const std::wstring& name, OwnedItemIdList& list, ULONG& eaten)
{
    std::int64_t time = backupTime;
    wxString parsedMachine;
    std::size_t start = 0;
    while (start < name.size()) {
        std::size_t end = name.find(L'\\', start);
        if (end == std::wstring::npos)
            end = name.size();
        const std::wstring segment = name.substr(start, end - start);
        // Also true when nothing but backslashes follow, so in "C:\Users\" the segment "Users" is
        // the last one.
        const bool last = name.find_first_not_of(L'\\', end) == std::wstring::npos;
        const std::size_t segmentStart = start;
        // Moved on before the first continue, since every branch below relies on it to reach the
        // next segment. After the last segment start lies past the end and the loop stops.
        start = end + 1;
        if (segment.empty())
            continue;
        std::int64_t number = 0;
        if (segment.starts_with(L"::M")) {
            parsedMachine = segment.substr(3);
            continue;
        }
        // A "::B" or "::S" with a malformed number is not an error here; it drops through to the
        // general "::" case below.
        if (segment.starts_with(L"::B") && ParseDecimalSegment(segment, number)) {
            time = number;
            if (!AppendItem(list, MakeBackupTimeItem(time)))
                return E_OUTOFMEMORY;
            continue;
        }
        if (segment.starts_with(L"::S") && ParseDecimalSegment(segment, number)) {
            // A copy, because the fetch may change the time it is given, as EnumObjects relies on;
            // later segments must keep the parsed one.
            std::int64_t mapTime = time;
            const wxString copy = FetchSimpleMap(mapTime, parsedMachine, manifest, nullptr, nullptr, false);
            std::map<std::int64_t, SimpleMapCategory> categories;
            // An empty copy and an unreadable one are treated like an unknown set: all end in
            // categories.end() and fail the whole parse.
            const auto found = copy.empty() || !ReadSimpleMapCategories(copy, categories) ? categories.end()
                                                                                          : categories.find(number);
            if (found == categories.end()) {
                LogError("Failed to parse %s: couldn't find simple.map", wxString(name));
                return E_FAIL;
            }
            if (!AppendItem(list, MakeCategoryItem(std::int32_t(number), found->second.flags,
                                                   found->second.name.ToStdWstring())))
                return E_OUTOFMEMORY;
            continue;
        }
        // An unknown special segment ends the parse with success, keeping the items made so far.
        // The eaten count points at it: for "C:\::X" it is 3.
        if (segment.starts_with(L"::")) {
            eaten = ULONG(segmentStart);
            return S_OK;
        }
        // Something follows this segment, so it must be a folder and needs no look at the
        // manifest.
        if (!last) {
            if (!AppendItem(list, MakeFolderItem(segment)))
                return E_OUTOFMEMORY;
            continue;
        }
        // Only the last segment can be a file, and the manifest decides. Without a manifest or an
        // entry it becomes a folder item, with no check that such a folder was ever backed up.
        const std::unique_ptr<PatchInfo> info =
            manifest ? manifest->GetPatchInfo(wxString(JoinPath(path, name)), time) : nullptr;
        LPITEMIDLIST made = info ? MakeFileItem(NamespaceItemKind::File,
                                                {info->filesize, info->attribs, info->mtime, info->ctime, info->backuptime},
                                                segment)
                                 : MakeFolderItem(segment);
        if (!AppendItem(list, made))
            return E_OUTOFMEMORY;
    }
    eaten = ULONG(name.size());
    return S_OK;
}

namespace {

// Only administrators may read the manifest: anyone else is refused, so
// that the file manager can say why the folder is empty.
bool ManifestRefusesCaller(const SqliteManifest* manifest)
{
    // An open manifest already proves that the caller may read it, which saves the probe below.
    if (manifest && manifest->IsOpen())
        return false;
    // Sharing for reading and writing lets the probe succeed while others have the file open for
    // writing, and OPEN_EXISTING keeps it from creating a file.
    HANDLE file = CreateFileW(GetDataFilePath(8).wc_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    // Only a refusal of access counts. With a missing file, for example, the enumeration goes on.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

} // namespace

HRESULT CNamespaceFolder::EnumObjects(HWND, SHCONTF flags, IEnumIDList** items)
{
    if (!items)
        return E_POINTER;
    *items = nullptr;
    if (ManifestRefusesCaller(manifest))
        return E_ACCESSDENIED;
    // A set is listed from a local copy of simple.map instead of the folder's lists, so it has its
    // own enumerator, and flags are not passed to it.
    if (level == NamespaceLevelBackupSet) {
        std::int64_t time = backupTime;
        const wxString copy = FetchSimpleMap(time, wxString(), manifest, nullptr, GetShellPipeQueue(), true);
        // The folder takes over the time the fetch settled on, so that the versions listed and
        // later calls on this folder refer to the same backup.
        backupTime = time;
        return CreateBackupSetEnum(copy, categoryId, backupTime, manifest, items);
    }
    if (level < NamespaceLevelMachine || level > NamespaceLevelFile)
        return S_FALSE;
    *items = MakeNamespaceFolderEnum(this, flags);
    // The level was checked above, so a null enumerator can only mean that memory ran out.
    return *items ? S_OK : E_OUTOFMEMORY;
}

// Walks all items of the list while tracking the path, time and level they lead to, then makes
// only the final folder; the folders in between are never created. From path "C:" the items Users
// and a.txt give level 4 with path "C:\Users\a.txt".
HRESULT CNamespaceFolder::BindToObject(LPCITEMIDLIST item, IBindCtx*, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(riid, IID_IPropertyStore) || IsEqualGUID(riid, IID_IPropertyStoreFactory))
        return E_NOINTERFACE;
    std::wstring childPath = path;
    std::int64_t childTime = backupTime;
    int childLevel = level;
    std::int32_t category = -1;
    for (LPCITEMIDLIST id = item; !ILIsEmpty(id); id = ILGetNext(id)) {
        const std::uint16_t kind = GetNamespaceItemKind(id);
        if (kind & 1) {
            childLevel = NamespaceLevelMachine;
        } else if (Has(kind, NamespaceItemKind::Folder)) {
            childPath = JoinPath(childPath, GetNamespaceItemName(id));
            childLevel = NamespaceLevelFolder;
        } else if (Has(kind, NamespaceItemKind::File) || Has(kind, NamespaceItemKind::FileVersion)) {
            childPath = JoinPath(childPath, GetNamespaceItemName(id));
            childLevel = NamespaceLevelFile;
        } else if (Has(kind, NamespaceItemKind::BackupTime)) {
            // A time may be chosen only once, at the machine level or at the latest backup. From
            // the root a BackupTime item sets childTime, so a second one fails, as does one that
            // follows a folder or file.
            const bool atMachineOrLatest =
                childLevel == NamespaceLevelMachine || (childLevel == NamespaceLevelBackupTime && childTime == -1);
            if (!atMachineOrLatest)
                return E_FAIL;
            childTime = GetBackupTimeItemTime(id);
            childLevel = NamespaceLevelBackupTime;
        } else if (Has(kind, NamespaceItemKind::Category)) {
            childLevel = NamespaceLevelBackupSet;
            childTime = mapBackupTime;
            category = GetCategoryItemId(id);
        } else {
            // An unknown kind fails the whole bind; no child has been made yet, so there is
            // nothing to undo.
            return E_FAIL;
        }
    }
    auto* child = new CNamespaceFolder(manifest, machineId, computerName, childLevel, childTime, childPath, category);
    // Initialize clones the list, so this combined one may be freed on return.
    OwnedItemIdList combined(ILCombine(absolute.get(), item));
    HRESULT result = combined ? child->Initialize(combined.get()) : E_OUTOFMEMORY;
    if (SUCCEEDED(result))
        result = child->QueryInterface(riid, object);
    // Drops the reference the child was created with. After success the caller's reference from
    // QueryInterface keeps it alive; after a failure this deletes it.
    child->Release();
    return result;
}

// Storage requests get the same child folder, whose QueryInterface decides: asking for IStream
// ends in E_NOINTERFACE.
HRESULT CNamespaceFolder::BindToStorage(LPCITEMIDLIST item, IBindCtx* context, REFIID riid, void** object)
{
    return BindToObject(item, context, riid, object);
}

HRESULT CNamespaceFolder::CreateViewObject(HWND, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // The view's background menu would be the system's default menu, which
    // no system library here offers (LoadOptionalApis binds none).
    if (IsEqualGUID(riid, IID_IContextMenu))
        return E_NOTIMPL;
    if (!IsEqualGUID(riid, IID_IShellView))
        return E_NOINTERFACE;
    auto* callback = new CNamespaceFolderViewCallback(this);
    const SFV_CREATE create{sizeof(SFV_CREATE), static_cast<IShellFolder*>(this), nullptr, callback};
    const HRESULT result = SHCreateShellFolderView(&create, reinterpret_cast<IShellView**>(object));
    // The view holds its own reference to the callback, so the one from its creation is dropped
    // whether or not a view was made.
    callback->Release();
    return result;
}

HRESULT CNamespaceFolder::GetAttributesOf(unsigned count, LPCITEMIDLIST* items, SFGAOF* attributes)
{
    if (!attributes || (count && !items))
        return E_INVALIDARG;
    // Starts from the attributes the caller asks about and keeps those that every item has. A file
    // at the latest backup together with a set loses SFGAO_HASSUBFOLDER but keeps SFGAO_FOLDER.
    // With no items the request comes back unchanged.
    SFGAOF common = *attributes;
    for (unsigned index = 0; index < count; ++index)
        common &= NamespaceItemAttributes(items[index], path, backupTime);
    *attributes = common;
    return S_OK;
}

HRESULT CNamespaceFolder::GetUIObjectOf(HWND owner, unsigned count, LPCITEMIDLIST* items, REFIID riid, unsigned*,
                                        void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // No items is a success with a null object, so callers must look at the object as well as the
    // result.
    if (count == 0)
        return S_OK;
    if (!items)
        return E_INVALIDARG;
    if (IsEqualGUID(riid, IID_IExtractIconW))
        return ItemsIcon(owner, count, items, object);
    if (IsEqualGUID(riid, IID_IContextMenu)) {
        // The menu's first reference passes to the caller if it accepts the items; otherwise it is
        // released here and the object stays null.
        auto* menu = new CNamespaceContextMenu(this, owner);
        const HRESULT result = menu->SetItems(count, items);
        if (SUCCEEDED(result))
            *object = static_cast<IContextMenu*>(menu);
        else
            menu->Release();
        return result;
    }
    return E_NOINTERFACE;
}

HRESULT CNamespaceFolder::GetDisplayNameOf(LPCITEMIDLIST item, SHGDNF flags, STRRET* name)
{
    if (!name || ILIsEmpty(item))
        return E_INVALIDARG;
    // An editing name is asked for to rename an item, which SetNameOf does not support.
    if (flags & SHGDN_FOREDITING)
        return E_FAIL;
    const std::uint16_t kind = GetNamespaceItemKind(item);
    const NamespaceFolderView view = View();
    std::wstring text;
    // These are bit tests, so their order counts: a kind that has several of the bits is named by
    // the first one that matches.
    if (kind & kNamespaceItemIsFile)
        text = GetFileDisplayName(view, item, flags);
    else if (kind & kNamespaceItemHasTime)
        text = GetBackupTimeDisplayName(view, item, flags);
    else if (kind & kNamespaceItemIsFolder)
        text = GetFolderDisplayName(view, item, flags);
    else if (kind & kNamespaceItemIsCategory)
        text = GetCategoryDisplayName(view, item, flags);
    else
        return E_FAIL;
    return SetStrRet(name, text);
}

// Items stand for records of past backups and cannot be renamed.
HRESULT CNamespaceFolder::SetNameOf(HWND, LPCITEMIDLIST, const wchar_t*, SHGDNF, PITEMID_CHILD* newItem)
{
    if (newItem)
        *newItem = nullptr;
    return E_NOTIMPL;
}

HRESULT CNamespaceFolder::GetDefaultSearchGUID(GUID*)
{
    return E_NOTIMPL;
}

HRESULT CNamespaceFolder::EnumSearches(IUnknown** searches)
{
    if (searches)
        *searches = nullptr;
    return E_NOINTERFACE;
}

HRESULT CNamespaceFolder::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_INVALIDARG;
    *clsid = NamespaceFolderClsid;
    return S_OK;
}

HRESULT CNamespaceFolder::Initialize(PCIDLIST_ABSOLUTE folder)
{
    if (!folder)
        return E_INVALIDARG;
    // The caller keeps its own list, so the folder stores a clone. The old list is replaced only
    // once the clone exists, and a failure leaves the folder where it was. BindToObject extends
    // this list to place each child.
    OwnedItemIdList copy(ILClone(folder));
    if (!copy)
        return E_FAIL;
    absolute = std::move(copy);
    return S_OK;
}

// The caller gets a clone to free. Before Initialize there is no list and the call fails with a
// null result.
HRESULT CNamespaceFolder::GetCurFolder(PIDLIST_ABSOLUTE* folder)
{
    if (!folder)
        return E_INVALIDARG;
    *folder = absolute ? ILClone(absolute.get()) : nullptr;
    return *folder ? S_OK : E_FAIL;
}

// The reference added here is the caller's to release. A folder without a manifest answers E_FAIL
// and a null pointer.
HRESULT CNamespaceFolder::GetManifest(SqliteManifest** result)
{
    if (!result)
        return E_INVALIDARG;
    *result = manifest;
    if (!manifest)
        return E_FAIL;
    manifest->AddRef();
    return S_OK;
}
