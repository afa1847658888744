/*
 * Implements the global shell functions on top of the desktop folder, where names are parsed into
 * absolute lists and lists are bound to a parent. Paths and icons are read from the ids' bytes
 * instead, by way of WalkOwnIds, which stops where another folder's ids begin. SHGetFileInfoW
 * leads either to an item list or, with SHGFI_USEFILEATTRIBUTES, to an answer made from the path
 * text and the given attributes.
 */
#include "platform/shell/shell.h"

#include "platform/com/class_loader.h"
#include "platform/com/com_pointer.h"
#include "platform/environment/folder_paths.h"
#include "platform/files/files.h"
#include "platform/shell/shell_folder_base.h"
#include "platform/shell/shell_folders.h"

#include <cwchar>

namespace {

// How far a list is made of the stand-in's own ids, and the path they
// name. Past a class item or a junction the ids are another folder's bytes.
struct OwnIds {
    size_t count = 0;      // leading ids that are the stand-in's own
    std::wstring path;     // file-system path of those ids; empty when none
    bool pathComplete = false; // every id of the list is in path
};

// Which ids are accepted depends on those before them: a class or root id only at the start or
// under My Computer, a file id only after a root. The same bytes elsewhere may be another
// folder's. [My Computer][root "D:\"][folder "Work"] gives count 3, path "D:\Work" and a complete
// path.
OwnIds WalkOwnIds(LPCITEMIDLIST list)
{
    OwnIds own;
    bool underComputer = false;
    bool inFileSystem = false;
    for (LPCITEMIDLIST at = list; !ILIsEmpty(at); at = ILGetNext(at)) {
        const bool first = own.count == 0;
        if (const auto clsid = ReadClassItem(at); clsid && (first || underComputer) && !inFileSystem) {
            ++own.count;
            // My Computer has no path of its own but may be followed by a root or class id, so the
            // walk goes on.
            if (first && IsEqualGUID(*clsid, CLSID_MyComputer)) {
                underComputer = true;
                continue;
            }
            // Whatever follows any other class is in that class's own format, so the walk ends.
            // pathComplete stays false, even if the class is the last id.
            own.path.clear();
            return own;
        }
        if (const auto root = ReadRootItem(at); root && (first || underComputer) && !inFileSystem) {
            ++own.count;
            own.path = *root;
            inFileSystem = true;
            underComputer = false;
            continue;
        }
        if (const auto file = ReadFileItem(at); file && inFileSystem) {
            ++own.count;
            // A drive root brings its backslash, a share does not: "D:\" gives "D:\Work",
            // "\\srv\share" gives "\\srv\share\Work".
            if (own.path.back() != L'\\')
                own.path += L'\\';
            own.path += file->name;
            if (JunctionClass(*file)) {
                // A junction is still a real folder with a path, but ids below it belong to its
                // class. The path is therefore complete only when the junction ends the list.
                own.pathComplete = ILIsEmpty(ILGetNext(at));
                return own;
            }
            continue;
        }
        // An id that fits no accepted place ends the walk. path may then hold the leading part,
        // but pathComplete remains false.
        return own;
    }
    // At the list's end the path is complete if a root was met. An empty list or My Computer alone
    // has none.
    own.pathComplete = inFileSystem;
    return own;
}

std::wstring ExtensionOf(const std::wstring& name)
{
    // A dot before the last backslash belongs to a folder's name: "a.b\c" has no extension, while
    // "x\c.tar.gz" gives "gz".
    const size_t dot = name.find_last_of(L'.');
    const size_t separator = name.find_last_of(L'\\');
    if (dot == std::wstring::npos || (separator != std::wstring::npos && dot < separator))
        return {};
    return name.substr(dot + 1);
}

std::wstring ClassIconLocation(const CLSID& clsid)
{
    wxString location;
    if (QueryClassesRootValue("CLSID\\" + GuidToBracedString(clsid) + "\\DefaultIcon", "", location) &&
        !location.empty())
        return location.ToStdWstring();
    return L"folder";
}

std::wstring IconLocationOf(LPCITEMIDLIST list, SFGAOF attributes, bool open)
{
    if (ILIsEmpty(list))
        return L"user-desktop";
    LPCITEMIDLIST last = ILFindLastID(list);
    size_t ids = 0;
    for (LPCITEMIDLIST at = list; !ILIsEmpty(at); at = ILGetNext(at))
        ++ids;
    // The last id may be read as one of our kinds only if the walk accepted every id. For a
    // class's child, [class][child], the walk counts 1 of 2 ids, and the icon is chosen from the
    // attributes instead.
    if (WalkOwnIds(list).count == ids) {
        if (const auto clsid = ReadClassItem(last))
            return IsEqualGUID(*clsid, CLSID_MyComputer) ? L"computer" : ClassIconLocation(*clsid);
        if (const auto root = ReadRootItem(last)) {
            // The root's kind shows in its form: "D:\" has three characters with a colon second, a
            // share starts with two backslashes, and what remains is taken as the user's folder.
            if (root->size() == 3 && (*root)[1] == L':')
                return L"drive-harddisk";
            return root->rfind(L"\\\\", 0) == 0 ? L"folder-remote" : L"user-home";
        }
        if (const auto file = ReadFileItem(last)) {
            if (const auto clsid = JunctionClass(*file))
                return ClassIconLocation(*clsid);
            if (file->folder)
                return open ? L"folder-open" : L"folder";
            return FileIconName(ExtensionOf(file->name));
        }
    }
    return (attributes & SFGAO_FOLDER) ? (open ? L"folder-open" : L"folder") : L"text-x-generic";
}

void CopyText(const std::wstring& text, wchar_t* buffer, size_t size)
{
    // size counts the ending null and must be at least 1, or size - 1 would wrap. Longer text is
    // cut: a buffer of 260 takes 259 characters.
    const size_t count = std::min(text.size(), size - 1);
    std::wmemcpy(buffer, text.data(), count);
    buffer[count] = 0;
}

std::uintptr_t FileInfoFromAttributes(const std::wstring& path, DWORD fileAttributes, SHFILEINFOW* info,
                                      unsigned flags)
{
    // The path is handled as text and is not parsed into a list, so the file need not exist;
    // fileAttributes alone decides between folder and file.
    const size_t separator = path.find_last_of(L'\\');
    const std::wstring name = separator == std::wstring::npos ? path : path.substr(separator + 1);
    const bool folder = fileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    if (flags & SHGFI_DISPLAYNAME)
        CopyText(name, info->szDisplayName, std::size(info->szDisplayName));
    if (flags & SHGFI_ATTRIBUTES)
        info->dwAttributes = folder ? SFGAO_FOLDER | SFGAO_FILESYSTEM : SFGAO_FILESYSTEM | SFGAO_STREAM;
    // When an icon index is asked for, the return value is the image list that iIcon counts in;
    // otherwise 1 just means success.
    if (flags & SHGFI_SYSICONINDEX) {
        const bool open = flags & SHGFI_OPENICON;
        info->iIcon = GetSystemIconIndex(folder ? (open ? L"folder-open" : L"folder") : FileIconName(ExtensionOf(name)));
        return reinterpret_cast<std::uintptr_t>(GetSystemIconListHandle());
    }
    return 1;
}

std::uintptr_t FileInfoOfList(LPCITEMIDLIST list, SHFILEINFOW* info, unsigned flags)
{
    SFGAOF attributes = ~SFGAOF(0);
    std::wstring displayName = L"Desktop";
    if (!ILIsEmpty(list)) {
        ComPointer<IShellFolder> parent;
        LPCITEMIDLIST last = nullptr;
        // last points into list and is not a copy, so it must not be freed and is valid only as
        // long as list is.
        if (FAILED(SHBindToParent(list, IID_IShellFolder, parent.Out(), &last)))
            return 0;
        // Without SHGFI_ATTRIBUTES only the icon's folder test needs them;
        // a full set would list every subfolder to answer SFGAO_HASSUBFOLDER.
        if (!(flags & SHGFI_ATTRIBUTES))
            attributes = SFGAO_FOLDER;
        // The variable passes the wanted bits in and takes the answer back. A failure here does
        // not fail the call: the item counts as having no attributes and may get the generic icon.
        if (FAILED(parent->GetAttributesOf(1, &last, &attributes)))
            attributes = 0;
        if (flags & SHGFI_DISPLAYNAME) {
            STRRET name;
            if (FAILED(parent->GetDisplayNameOf(last, SHGDN_NORMAL, &name)))
                return 0;
            wchar_t* text = nullptr;
            // StrRetToStrW also releases a string held in name, so only the returned text is left
            // to free.
            if (FAILED(StrRetToStrW(&name, last, &text)))
                return 0;
            displayName = text;
            CoTaskMemFree(text);
        }
    } else {
        // The desktop is the empty list and has no parent to ask, so its name and attributes are
        // fixed here.
        attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
    }
    if (flags & SHGFI_DISPLAYNAME)
        CopyText(displayName, info->szDisplayName, std::size(info->szDisplayName));
    if (flags & SHGFI_ATTRIBUTES)
        info->dwAttributes = attributes;
    if (flags & SHGFI_SYSICONINDEX) {
        info->iIcon = GetSystemIconIndex(IconLocationOf(list, attributes, flags & SHGFI_OPENICON));
        return reinterpret_cast<std::uintptr_t>(GetSystemIconListHandle());
    }
    return 1;
}

} // namespace

HRESULT SHGetDesktopFolder(IShellFolder** folder)
{
    if (!folder)
        return E_POINTER;
    *folder = MakeDesktopFolder();
    return S_OK;
}

HRESULT SHParseDisplayName(const wchar_t* name, IBindCtx* context, PIDLIST_ABSOLUTE* list, SFGAOF wanted,
                           SFGAOF* attributes)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    if (!name)
        return E_INVALIDARG;
    ComPointer<IShellFolder> desktop(MakeDesktopFolder());
    // The parser uses one variable for both the wanted bits and the answer. Working on a copy
    // leaves the caller's attributes untouched when parsing fails.
    SFGAOF asked = wanted;
    const HRESULT result = desktop->ParseDisplayName(nullptr, context, name, nullptr, list, attributes ? &asked : nullptr);
    if (SUCCEEDED(result) && attributes)
        *attributes = asked;
    return result;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, wchar_t* path)
{
    if (!path)
        return FALSE;
    path[0] = 0;
    const OwnIds own = WalkOwnIds(list);
    // MAX_PATH includes the ending null, so at most 259 characters fit. A longer path is refused,
    // not cut, since a cut path would name something else; path is left empty on failure.
    if (!own.pathComplete || own.path.empty() || own.path.size() >= MAX_PATH)
        return FALSE;
    CopyText(own.path, path, MAX_PATH);
    return TRUE;
}

HRESULT SHBindToParent(PCIDLIST_ABSOLUTE list, REFIID riid, void** parent, LPCITEMIDLIST* last)
{
    if (!parent)
        return E_POINTER;
    *parent = nullptr;
    if (ILIsEmpty(list))
        return E_INVALIDARG;
    ComPointer<IShellFolder> desktop(MakeDesktopFolder());
    LPCITEMIDLIST lastId = ILFindLastID(list);
    HRESULT result;
    // With a single id the parent is the desktop itself. For [a][b][c] the list is cloned,
    // shortened to [a][b] and bound from the desktop.
    if (lastId == list) {
        result = desktop->QueryInterface(riid, parent);
    } else {
        OwnedItemIdList parentList(ILClone(list));
        if (!parentList)
            return E_OUTOFMEMORY;
        ILRemoveLastID(parentList.get());
        result = desktop->BindToObject(parentList.get(), nullptr, riid, parent);
    }
    if (SUCCEEDED(result) && last)
        *last = lastId;
    return result;
}

HRESULT SHGetFolderLocation(HWND, int csidl, HANDLE, DWORD, PIDLIST_ABSOLUTE* list)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    switch (csidl) {
    // The desktop's list is the empty one, which consists only of the two-byte zero size that ends
    // a list.
    case CSIDL_DESKTOP:
        *list = static_cast<PIDLIST_ABSOLUTE>(CoTaskMemAlloc(2));
        if (!*list)
            return E_OUTOFMEMORY;
        (*list)->mkid.cb = 0;
        return S_OK;
    case CSIDL_DRIVES:
        *list = MakeClassItem(CLSID_MyComputer);
        return *list ? S_OK : E_OUTOFMEMORY;
    // The path goes through the desktop's parser, so the list has the same ids as one made from
    // the typed name. A user without a folder gives E_FAIL.
    case CSIDL_PERSONAL:
    case CSIDL_PROFILE: {
        const std::wstring folder = GetUserShellFolder();
        return folder.empty() ? E_FAIL : SHParseDisplayName(folder.c_str(), nullptr, list, 0, nullptr);
    }
    // Other ids are first turned into a path and then parsed, so the call fails if either step
    // does.
    default: {
        wchar_t path[MAX_PATH];
        const HRESULT result = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
        return FAILED(result) ? result : SHParseDisplayName(path, nullptr, list, 0, nullptr);
    }
    }
}

std::uintptr_t SHGetFileInfoW(const wchar_t* path, DWORD fileAttributes, SHFILEINFOW* info, unsigned, unsigned flags)
{
    if (!path || !info)
        return 0;
    try {
        // With SHGFI_PIDL the path argument is really an item list, so this test must come before
        // any use of it as text.
        if (flags & SHGFI_PIDL)
            return FileInfoOfList(reinterpret_cast<LPCITEMIDLIST>(path), info, flags);
        if (flags & SHGFI_USEFILEATTRIBUTES)
            return FileInfoFromAttributes(path, fileAttributes, info, flags);
        PIDLIST_ABSOLUTE list = nullptr;
        if (FAILED(SHParseDisplayName(path, nullptr, &list, 0, nullptr)))
            return 0;
        // Owning the list frees it on return and also when FileInfoOfList throws into the handler
        // below.
        OwnedItemIdList owned(list);
        return FileInfoOfList(list, info, flags);
    } catch (...) {
        // A fault in an extension's folder counts as a failed call.
        return 0;
    }
}
