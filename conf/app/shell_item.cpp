/*
 * Looks up what a view shows of a shell item, one group at a time and on demand. Each group sets
 * its flag before it does the work, so a failure leaves the default value and is not tried again.
 * Most groups lean on GetPath and ParseSource, which turn the source text into an item id and,
 * where possible, a parent folder. With a parent the id is relative to it; without one it is
 * absolute, and the shell calls differ accordingly. The item owns its id and one reference for
 * each folder pointer.
 */
#include "conf/app/shell_item.h"

#include "conf/app/shell_items.h"
#include "conf/model/stat_cache.h"
#include "platform/com/com_pointer.h"
#include "platform/shell/file_types.h"
#include "platform/shell/shell.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/system/volume_paths.h"

namespace {

constexpr int GetFileExInfoStandard = 0;
constexpr std::int64_t UnixEpochAsFileTime = 116444736000000000LL;
constexpr int PropertySize = 12;
constexpr int PropertyWriteTime = 14;
// A namespace folder's parsing names lead with up to this many class ids.
constexpr int LeadingClassIdsDropped = 3;

// SHGetFileInfoW, with a throw from the shell or an extension counted as a
// failed call.
bool GetFileInfo(const wchar_t* pathOrList, DWORD attributes, SHFILEINFOW& info, unsigned flags)
{
    try {
        return SHGetFileInfoW(pathOrList, attributes, &info, sizeof info, flags) != 0;
    } catch (...) {
        return false;
    }
}

// With SHGFI_PIDL the shell reads its path argument as an item list, hence the cast.
const wchar_t* AsListArgument(LPCITEMIDLIST list)
{
    return reinterpret_cast<const wchar_t*>(list);
}

} // namespace

// A FILETIME counts steps of 100 nanoseconds, so 10000 make a millisecond: the epoch plus 10000000
// gives 1000. A value with the top bit set turns negative as a signed number and also yields -1.
std::int64_t FileTimeToMilliseconds(std::uint64_t fileTime)
{
    const std::int64_t sinceEpoch = std::int64_t(fileTime) - UnixEpochAsFileTime;
    if (fileTime == 0 || std::int64_t(fileTime) < 0 || sinceEpoch < 0)
        return -1;
    return sinceEpoch / 10000;
}

ShellItem::ShellItem(const wxString& path, StatCache* cache) : source(path), statCache(cache) {}

ShellItem::ShellItem(const wxString& path, IShellFolder* folder, StatCache* cache)
    : source(path), sourceFolder(folder), statCache(cache)
{
    if (sourceFolder)
        sourceFolder->AddRef();
}

// The child is taken over without a copy and freed by the destructor, so the caller must not free
// it.
ShellItem::ShellItem(IShellFolder* folder, LPITEMIDLIST child) : parentFolder(folder), itemId(child)
{
    if (parentFolder)
        parentFolder->AddRef();
}

ShellItem::ShellItem(LPCITEMIDLIST absolute) : itemId(ILClone(absolute)) {}

ShellItem::ShellItem(LPCITEMIDLIST absolute, const wxString& path)
    : itemId(ILClone(absolute)), path(path), pathResolved(true)
{
}

// Sets the path, details and name as already fetched, so their getters ask the shell nothing. The
// name is what follows the last backslash: "C:\a\b.txt" gives "b.txt". FetchFileIcons reads the
// path member, which is set by then.
ShellItem::ShellItem(const wxString& path, std::int64_t size, std::int64_t modified)
    : source(path), path(path), pathResolved(true), displayName(path.AfterLast('\\')), size(size),
      modified(modified), detailsFetched(true), pathIsSource(true), nameFetched(true)
{
    FetchFileIcons();
    displayFetched = true;
}

// The copy needs its own id and its own folder references, because both destructors free and
// release theirs. The flags are copied too, so it does not repeat lookups already made.
ShellItem::ShellItem(const ShellItem& other)
    : source(other.source), parentFolder(other.parentFolder), sourceFolder(other.sourceFolder), itemId(other.itemId ? ILClone(other.itemId) : nullptr),
      statCache(other.statCache), path(other.path), pathResolved(other.pathResolved),
      displayName(other.displayName), icon(other.icon), openIcon(other.openIcon),
      displayFetched(other.displayFetched), size(other.size), modified(other.modified),
      detailsFetched(other.detailsFetched), type(other.type), typeFetched(other.typeFetched),
      pathIsSource(other.pathIsSource), nameFetched(other.nameFetched)
{
    if (parentFolder)
        parentFolder->AddRef();
    if (sourceFolder)
        sourceFolder->AddRef();
}

ShellItem::~ShellItem()
{
    if (parentFolder)
        parentFolder->Release();
    if (sourceFolder)
        sourceFolder->Release();
    ILFree(itemId);
}

// Asks the parent folder for the parsing name when there is one, else turns the absolute id into a
// file path, else falls back to the source text. For an item made from an id alone that text is
// empty.
const wxString& ShellItem::GetPath()
{
    if (pathResolved)
        return path;
    pathResolved = true;
    ParseSource();
    if (parentFolder) {
        STRRET name;
        // If this fails, the path is what ParseSource left: the source text for an item found in
        // its source folder.
        if (itemId && SUCCEEDED(parentFolder->GetDisplayNameOf(itemId, SHGDN_FORPARSING, &name))) {
            path = ConvertStrRetToString(name, itemId);
            // Each round drops one class id and the backslash after it: "::{A}\C:\x" becomes
            // "C:\x". A lone "::{A}" has no backslash and becomes empty.
            for (int dropped = 0; path.length() > 2 && path.StartsWith("::") && dropped < LeadingClassIdsDropped;
                 ++dropped)
                path = path.Find('\\') == wxNOT_FOUND ? wxString() : path.AfterFirst('\\');
        }
        return path;
    }
    wchar_t resolved[MAX_PATH];
    if (itemId && SHGetPathFromIDListW(itemId, resolved)) {
        path = GetLongPath(resolved);
    } else {
        path = source;
        pathIsSource = true;
    }
    return path;
}

// An item of the source folder that names it as the path does takes that
// folder as its parent; any other is parsed from the whole path.
void ShellItem::ParseSource()
{
    if (itemId)
        return;
    if (LPITEMIDLIST child = ParseInFolder(sourceFolder, source)) {
        parentFolder = sourceFolder;
        // A second reference to the same folder: the destructor releases parentFolder and
        // sourceFolder separately.
        parentFolder->AddRef();
        itemId = child;
        path = source;
        // When FetchDetails parses the item before its path was asked for, GetPath then returns
        // the source text without another shell call.
        pathResolved = true;
        return;
    }
    if (FAILED(GetPidlFromPath(&itemId, source)))
        itemId = nullptr;
}

const wxString& ShellItem::GetDisplayName()
{
    FetchDisplayName();
    return displayName;
}

// The parent folder gives the name as shown inside it; an absolute id goes through SHGetFileInfoW.
// The name stays empty if the item cannot be parsed or the call fails.
void ShellItem::FetchDisplayName()
{
    if (nameFetched)
        return;
    nameFetched = true;
    GetPath();
    ParseSource();
    if (!itemId)
        return;
    if (parentFolder) {
        STRRET name;
        if (SUCCEEDED(parentFolder->GetDisplayNameOf(itemId, SHGDN_INFOLDER, &name)))
            displayName = ConvertStrRetToString(name, itemId);
        return;
    }
    SHFILEINFOW info{};
    if (GetFileInfo(AsListArgument(itemId), 0, info, SHGFI_DISPLAYNAME | SHGFI_PIDL))
        displayName = info.szDisplayName;
}

void ShellItem::FetchDisplayInfo()
{
    if (displayFetched)
        return;
    displayFetched = true;
    GetPath();
    ParseSource();
    // Without a folder the name comes with the icon: each shell call
    // binds every folder on the item's way.
    const bool nameWithIcon = !nameFetched && !parentFolder && itemId;
    if (!nameWithIcon)
        FetchDisplayName();
    // Set even when the name is still to come from the icon call below, so a failure there is not
    // followed by a second attempt.
    nameFetched = true;
    if (!itemId)
        return;

    // The icon call needs an absolute list. For a child id it is joined from the folder's own id
    // and the child; otherwise itemId is absolute already.
    LPITEMIDLIST absolute = nullptr;
    if (parentFolder) {
        ComPointer<IPersistFolder2> persist;
        PIDLIST_ABSOLUTE folderId = nullptr;
        if (FAILED(parentFolder->QueryInterface(IID_IPersistFolder2, persist.Out())) ||
            FAILED(persist->GetCurFolder(&folderId)))
            return;
        absolute = ILCombine(folderId, itemId);
        ILFree(folderId);
    }
    const LPCITEMIDLIST list = absolute ? absolute : itemId;
    const unsigned flags = SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_SMALLICON;
    SHFILEINFOW info{};
    // The open icon is asked for separately, and the name only in the second call, so it is
    // fetched once. A failed call leaves its icon at 0.
    if (GetFileInfo(AsListArgument(list), 0, info, flags | SHGFI_OPENICON))
        openIcon = info.iIcon;
    if (GetFileInfo(AsListArgument(list), 0, info, nameWithIcon ? flags | SHGFI_DISPLAYNAME : flags)) {
        icon = info.iIcon;
        if (nameWithIcon)
            displayName = info.szDisplayName;
    }
    // Frees only the joined list; itemId still belongs to the item.
    ILFree(absolute);
}

// With SHGFI_USEFILEATTRIBUTES the shell goes by the name and the attributes given, so the file
// need not exist.
void ShellItem::FetchFileIcons()
{
    const unsigned flags = SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON;
    SHFILEINFOW info{};
    if (GetFileInfo(path.wc_str(), FILE_ATTRIBUTE_NORMAL, info, flags))
        icon = info.iIcon;
    if (GetFileInfo(path.wc_str(), FILE_ATTRIBUTE_NORMAL, info, flags | SHGFI_OPENICON))
        openIcon = info.iIcon;
}

std::int64_t ShellItem::GetSize()
{
    FetchDetails();
    return size;
}

std::int64_t ShellItem::GetModifiedTime()
{
    FetchDetails();
    return modified;
}

// Takes size and write time from one of three places: the parent folder's details, the StatCache,
// or the disk. A cache, when given, is preferred even for an item that has a parent folder.
void ShellItem::FetchDetails()
{
    if (detailsFetched)
        return;
    detailsFetched = true;
    // Parsed in its folder, an item reads its file once for its id and
    // takes its size and time from there.
    if (sourceFolder && !statCache)
        ParseSource();
    if (parentFolder && !statCache) {
        size = 0;
        ComPointer<IShellFolder2> folder;
        if (!itemId || FAILED(parentFolder->QueryInterface(IID_IShellFolder2, folder.Out())))
            return;
        VARIANT value{};
        SHCOLUMNID column{FMTID_Storage, PropertySize};
        // The variant's type is checked before its field is read; on any other type the size stays
        // 0 and the time -1.
        if (SUCCEEDED(folder->GetDetailsEx(itemId, &column, &value)) && value.vt == VT_UI8)
            size = std::int64_t(value.ullVal);
        column.pid = PropertyWriteTime;
        value = VARIANT{};
        if (SUCCEEDED(folder->GetDetailsEx(itemId, &column, &value)) && value.vt == VT_FILETIME)
            modified = FileTimeToMilliseconds(FileTimeToUInt64(value.filetime));
        return;
    }
    const wxString file = source.empty() ? GetPath() : source;
    WIN32_FILE_ATTRIBUTE_DATA record{};
    if (statCache) {
        // The record is copied out while the lock is held, and only the copy is used afterwards.
        StatCacheLock lock(*statCache);
        if (const WIN32_FILE_ATTRIBUTE_DATA* cached = statCache->Stat(file))
            record = *cached;
    } else if (!GetFileAttributesExW(file.wc_str(), GetFileExInfoStandard, &record)) {
        // A zeroed record has write time 0, which becomes -1, unknown.
        record = {};
    }
    size = RecordSize(record);
    modified = FileTimeToMilliseconds(FileTimeToUInt64(record.ftLastWriteTime));
}

// Looks the extension up in the file type registry first. Without a description there, an item
// with no extension gets the general text, and any other gets one built from the extension in
// capitals, such as "TXT" for "report.txt".
const wxString& ShellItem::GetTypeName()
{
    if (typeFetched)
        return type;
    typeFetched = true;
    const wxString& itemPath = GetPath();
    const wxString extension = itemPath.Find('.', true) == wxNOT_FOUND ? wxString() : itemPath.AfterLast('.');
    FileType known;
    if (GetFileTypeRegistry()->GetFileType(extension.ToStdWstring(), known) && !known.description.empty())
        type = known.description;
    else if (extension.empty())
        type = LoadBrandingText(TextId::FileType);
    else
        type = FormatBrandingText(TextId::ExtensionFileType, {extension.Upper()});
    return type;
}
