/*
 * Turns a file-manager selection into a single restore command and opens the namespace when it is
 * chosen. Initialize must run first: it resets the object, gathers paths from the folder and the
 * data object, has CheckBackups ask the thread's manifest about them, and keeps a name when there
 * is just one path. The const methods then only read that state: backupState decides whether
 * QueryContextMenu adds the item, hasFolder and singleName choose its texts, and InvokeCommand
 * browses to each path. The command has offset 0, so GetCommandString and InvokeCommand refuse any
 * other.
 */
#include "shell/core/context_menu_item.h"

#include "platform/com/com_pointer.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/files.h"
#include "platform/shell/shell.h"
#include "platform/volumes/volumes.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/settings_section.h"
#include "shell/core/menu_icon_bitmap.h"
#include "shell/core/namespace_display_names.h"
#include "shell/core/thread_manifests.h"

#include <wx/wxsqlite3.h>

#include <cstring>

namespace {

constexpr SHGDNF ParsingName = SHGDN_FORPARSING;

bool ContextMenuDisabled()
{
    return GetOptionsSection().GetBoolForUser(wxS("disableshellcontextmenu"), false, true);
}

// A database error counts as no backup: no error leaves Initialize.
bool HasBackups(SqliteManifest& manifest, const wxString& path, bool folder)
{
    try {
        // A folder's path must already end in "\"; CheckBackups appends it before it calls here.
        return folder ? manifest.HasChildren(path, -1) : manifest.HasFile(path, -1);
    } catch (const wxSQLite3Exception&) {
        return false;
    }
}

// Drive roots other than fixed disks and virtual items get no menu.
bool IsUsablePath(const wxString& path)
{
    if (path.empty() || path.StartsWith(":"))
        return false;
    // Three characters is the length of a drive root such as "D:\", so the drive type is asked
    // only for those; longer paths pass on any drive.
    return path.length() != 3 || GetDriveTypeW(path.wc_str()) == DRIVE_FIXED;
}

std::wstring Verb()
{
    return std::wstring(GetProductPrefix()) + L"restore";
}

} // namespace

ContextMenuItem::~ContextMenuItem()
{
    ILFree(folderList);
}

HRESULT ContextMenuItem::Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data)
{
    if (ContextMenuDisabled())
        return E_FAIL;
    // What an earlier call left is dropped first, so that two selections never mix. The pointer is
    // nulled because the destructor frees it too, and folder may be null this time.
    ILFree(folderList);
    folderList = nullptr;
    paths.clear();
    backupState = 0;
    hasFolder = false;
    singleName.clear();
    if (folder) {
        folderList = ILClone(folder);
        wchar_t path[MAX_PATH];
        if (SHGetPathFromIDListW(folder, path))
            paths.emplace_back(path);
    }
    if (data)
        CollectDataObjectPaths(data);
    if (paths.empty())
        return E_FAIL;
    CheckBackups();
    // Done after CheckBackups, which may have added a "\": "C:\Docs\" loses it and gives "Docs",
    // while the root "C:\" gives "C:".
    if (paths.size() == 1) {
        wxString path = paths.front();
        if (path.EndsWith("\\"))
            path.RemoveLast();
        singleName = path.AfterLast('\\');
    }
    return S_OK;
}

void ContextMenuItem::CollectDataObjectPaths(IDataObject* data)
{
    FORMATETC format{CLIPFORMAT(RegisterClipboardFormatW(CFSTR_SHELLIDLIST)), nullptr, DVASPECT_CONTENT, -1,
                     TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (FAILED(data->GetData(&format, &medium)))
        return;
    const auto* block = static_cast<const unsigned char*>(GlobalLock(medium.hGlobal));
    const std::size_t size = GlobalSize(medium.hGlobal);
    ComPointer<IShellFolder> desktop;
    ComPointer<IShellFolder> parent;
    // The offsets come from another component: each list must lie inside
    // the block.
    const auto listAt = [&](std::size_t index) -> LPCITEMIDLIST {
        // Copied with memcpy, since the offsets and ids may be unaligned. The walk steps from id
        // to id by each one's length and accepts the list only when the closing zero length lies
        // inside the block; a length of 1 could not even hold itself and is refused.
        UINT offset = 0;
        std::memcpy(&offset, block + sizeof(UINT) * (1 + index), sizeof offset);
        for (std::size_t at = offset; at + sizeof(std::uint16_t) <= size;) {
            std::uint16_t length = 0;
            std::memcpy(&length, block + at, sizeof length);
            if (length == 0)
                return reinterpret_cast<LPCITEMIDLIST>(block + offset);
            if (length < sizeof length)
                return nullptr;
            at += length;
        }
        return nullptr;
    };
    UINT count = 0;
    if (block && size >= sizeof(UINT))
        std::memcpy(&count, block, sizeof count);
    // The block starts with the count, the parent's offset and one offset per item, 4 bytes each:
    // 3 items need 4 * (2 + 3) = 20 bytes. The count is widened before the addition so that a huge
    // one cannot wrap. listAt relies on this check for its index.
    const bool fits = block && size >= sizeof(UINT) * (2 + std::size_t(count));
    LPCITEMIDLIST parentList = fits ? listAt(0) : nullptr;
    if (parentList && SUCCEEDED(SHGetDesktopFolder(reinterpret_cast<IShellFolder**>(desktop.Out())))) {
        if (ILIsEmpty(parentList))
            desktop->QueryInterface(IID_IShellFolder, parent.Out());
        else
            desktop->BindToObject(parentList, nullptr, IID_IShellFolder, parent.Out());
    }
    for (UINT index = 0; parent.Get() && index < count; ++index) {
        LPCITEMIDLIST item = listAt(1 + std::size_t(index));
        STRRET name{};
        wchar_t text[MAX_PATH];
        if (!item || FAILED(parent->GetDisplayNameOf(item, ParsingName, &name)) ||
            FAILED(StrRetToBufW(&name, item, text, MAX_PATH)))
            continue;
        if (IsUsablePath(text))
            paths.emplace_back(text);
    }
    ReleaseStgMedium(&medium);
}

void ContextMenuItem::CheckBackups()
{
    SqliteManifest* manifest = GetThreadManifest();
    const bool canAsk = manifest && manifest->IsOpen();
    bool seenWith = false;
    bool seenWithout = false;
    // The loop goes on once both flags are set, because later folders still need their "\"; only
    // the manifest queries stop.
    for (wxString& path : paths) {
        const bool folder = (GetFileAttributesW(path.wc_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folder && canAsk) {
            if (!path.EndsWith("\\"))
                path += "\\";
            hasFolder = true;
        }
        if (!canAsk || (seenWith && seenWithout))
            continue;
        (HasBackups(*manifest, path, folder) ? seenWith : seenWithout) = true;
    }
    if (manifest)
        manifest->Release();
    // Two paths with backups and one without give -1. Without an open manifest neither flag is
    // set, so the state is 0 and the menu gets no command.
    backupState = seenWith && seenWithout ? -1 : seenWith ? 1 : 0;
}

unsigned ContextMenuItem::TextId() const
{
    if (!singleName.empty())
        return hasFolder ? TextId::RestoreFolder : TextId::RestorePreviousVersions;
    return hasFolder ? TextId::RestoreFilesAndFolders : TextId::RestoreFiles;
}

wxString ContextMenuItem::HelpText() const
{
    if (!singleName.empty())
        return FormatBrandingText(hasFolder ? TextId::ShowsBackedUpContentsOfIn : TextId::RestorePreviousVersions,
                                  {singleName, LoadBrandingText(TextId::ProductName)});
    return LoadBrandingText(hasFolder ? TextId::ShowsBackedUpContentsOfSelected
                                      : TextId::ShowsBackedUpVersionsOfSelected);
}

HRESULT ContextMenuItem::QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT flags) const
{
    if (flags & (CMF_DEFAULTONLY | CMF_NOVERBS))
        return 0;
    InsertMenuW(menu, index, MF_SEPARATOR | MF_BYPOSITION, 0, nullptr);
    if (backupState == 0)
        return 0;
    InsertMenuW(menu, index + 1, MF_BYPOSITION | MF_STRING, firstId, LoadBrandingText(TextId()));
    HBITMAP icon = GetMenuIconBitmap(GetSysColor(COLOR_MENU));
    // The menu does not take ownership of the bitmap; the cache keeps it for later menus.
    SetMenuItemBitmaps(menu, index + 1, MF_BYPOSITION, icon, icon);
    return 1;
}

HRESULT ContextMenuItem::GetCommandString(std::uintptr_t command, UINT flags, char* buffer, UINT size) const
{
    // GCS_VALIDATEW is 6 and contains the bit of GCS_VALIDATEA, 2, so one test catches both; the
    // verb and help flags 0, 1, 4 and 5 do not have it.
    const bool validation = (flags & GCS_VALIDATEA) != 0;
    if (command != 0)
        return validation ? S_FALSE : E_INVALIDARG;
    if (validation)
        return S_OK;
    switch (flags) {
    case GCS_VERBA:
        return StringCchCopy(buffer, size, std::string_view(ToUtf8(Verb())));
    case GCS_HELPTEXTA:
        return StringCchCopy(buffer, size, std::string_view(HelpText().utf8_string()));
    case GCS_VERBW:
        return StringCchCopy(reinterpret_cast<wchar_t*>(buffer), size, std::wstring_view(Verb()));
    case GCS_HELPTEXTW:
        return StringCchCopy(reinterpret_cast<wchar_t*>(buffer), size, std::wstring_view(HelpText().ToStdWstring()));
    default:
        return S_OK;
    }
}

HRESULT ContextMenuItem::InvokeCommand(const CMINVOKECOMMANDINFO* info) const
{
    // A verb passed as a string arrives as a nonzero pointer, so only the offset 0 gets through.
    const auto verb = reinterpret_cast<std::uintptr_t>(info->lpVerb);
    if (verb != 0)
        return E_INVALIDARG;
    auto* browser = reinterpret_cast<IShellBrowser*>(SendMessageW(info->hwnd, WM_GETISHELLBROWSER, 0, 0));
    if (!browser)
        return S_OK;
    for (const wxString& path : paths) {
        // The path is parsed below the namespace's root name. One that does not parse is passed
        // over and the others still open.
        const std::wstring name = NamespaceRootParsingName() + L"\\" + path.ToStdWstring();
        PIDLIST_ABSOLUTE list = nullptr;
        if (SUCCEEDED(SHParseDisplayName(name.c_str(), nullptr, &list, 0, nullptr))) {
            browser->BrowseObject(list, SBSP_NEWBROWSER | SBSP_OPENMODE);
            CoTaskMemFree(list);
        }
    }
    return S_OK;
}
