/*
 * Builds the menu for items selected in a namespace folder and carries out its commands. SetItems
 * must come first: it sorts copies of the ids into fileItems and folderItems, which the other
 * methods read together with hasFolders and singleName. Both restore commands turn these into
 * manifest paths, settle whether existing files may be overwritten, and end in StartRestore, which
 * stores a request and announces its id. Opening, exploring and changing the time instead send the
 * shell browser of the owner window to another place.
 */
#include "shell/core/namespace_context_menu.h"

#include "client/restore/restore_request.h"
#include "client/restore/restore_target.h"
#include "client/text/status_texts.h"
#include "platform/drives/name_encoding.h"
#include "platform/files/files.h"
#include "platform/gdi/message_box.h"
#include "platform/shell/file_dialogs.h"
#include "platform/shell/file_types.h"
#include "platform/shell/shell.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/pipe/broadcast_queue.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/results/result_codes.h"
#include "runtime/security/user_admin.h"
#include "shell/core/change_time_dialog.h"
#include "shell/core/namespace_folder.h"
#include "shell/core/namespace_item.h"
#include "shell/core/restore_progress_dialog.h"
#include "shell/core/restore_question.h"
#include "shell/core/shell_class_ids.h"
#include "shell/core/shell_module_references.h"

#include <cstring>

namespace {

// Relative to the folder the browser shows, so Browse can pass the selected child ids as they are.
// Exploring also asks for a new window at each call.
constexpr unsigned SBSP_RELATIVE_OPEN = SBSP_RELATIVE | SBSP_OPENMODE;
constexpr unsigned SBSP_RELATIVE_EXPLORE = SBSP_RELATIVE | SBSP_EXPLOREMODE | SBSP_NEWBROWSER;
constexpr std::size_t SaveFileBufferSize = 8192;

// Indexed by command offset, so the order must follow the NamespaceCommand values;
// GetCommandString checks the offset against the last of them first.
const wchar_t* const Verbs[] = {L"restore", L"open", L"explore", L"restoreto", L"changetime"};

bool IsKind(LPCITEMIDLIST item, NamespaceItemKind kind)
{
    return GetNamespaceItemKind(item) == static_cast<std::uint16_t>(kind);
}

// The pairs of the save dialog's filter: the file type's, when the name's
// extension has a description, then every file.
std::wstring SaveFilter(const wxString& name)
{
    // The dialog expects pairs of text and pattern, each string ended by a null and one more null
    // after the last. The nulls added here end the strings and the one behind c_str() closes the
    // list. For "a.txt" with a described type the first pair is the description with "(*.txt)" and
    // the pattern "*.txt".
    std::wstring filter;
    const wxString extension = name.Contains(".") ? name.AfterLast('.') : wxString();
    FileType type;
    if (!extension.empty() && GetFileTypeRegistry()->GetFileType(extension.ToStdWstring(), type) &&
        !type.description.empty()) {
        filter += type.description + L" (*." + extension.ToStdWstring() + L")" + L'\0';
        filter += L"*." + extension.ToStdWstring() + L'\0';
    }
    filter += std::wstring(LoadBrandingText(TextId::AllFiles)) + L" (*.*)" + L'\0' + L"*.*" + L'\0';
    return filter;
}

bool Exists(const wxString& path)
{
    return GetFileAttributesW(path.wc_str()) != INVALID_FILE_ATTRIBUTES;
}

// The absolute list a browser is asked to open: a copy of first followed
// by the child id.
OwnedItemIdList Appended(LPCITEMIDLIST first, LPCITEMIDLIST child)
{
    return OwnedItemIdList(ILCombine(first, child));
}

} // namespace

CNamespaceContextMenu::CNamespaceContextMenu(CNamespaceFolder* folder, HWND owner) : folder(folder), owner(owner)
{
    // Both references last as long as the object: the module must stay loaded while the shell
    // holds the menu, and folder is a bare pointer.
    AddShellModuleReference();
    folder->AddRef();
}

CNamespaceContextMenu::~CNamespaceContextMenu()
{
    for (PITEMID_CHILD item : fileItems)
        ILFree(item);
    for (PITEMID_CHILD item : folderItems)
        ILFree(item);
    folder->Release();
    // Given back last, since releasing the folder may still run code of this module.
    ReleaseShellModuleReference();
}

HRESULT CNamespaceContextMenu::SetItems(unsigned count, LPCITEMIDLIST* items)
{
    // Ids of other kinds are skipped, and the rest are copied because the array belongs to the
    // caller. The name is kept only when one item was passed; with more it stays empty, which is
    // how the help texts and Restore recognise several.
    for (unsigned index = 0; index < count; ++index) {
        LPCITEMIDLIST item = items[index];
        const bool folderKind = IsKind(item, NamespaceItemKind::Folder) ||
                                IsKind(item, NamespaceItemKind::BackupTime) ||
                                IsKind(item, NamespaceItemKind::Category);
        const bool fileKind = (GetNamespaceItemKind(item) & kNamespaceItemIsFile) != 0;
        if (!folderKind && !fileKind)
            continue;
        (folderKind ? folderItems : fileItems).push_back(ILCloneFirst(item));
        hasFolders = hasFolders || folderKind;
        if (count == 1)
            singleName = GetNamespaceItemName(item);
    }
    return fileItems.empty() && folderItems.empty() ? E_FAIL : S_OK;
}

bool CNamespaceContextMenu::HasBackupTimeOrCategory() const
{
    // SetItems puts only three kinds into folderItems, so one that is not a Folder is a backup
    // time or a category.
    for (PITEMID_CHILD item : folderItems) {
        if (!IsKind(item, NamespaceItemKind::Folder))
            return true;
    }
    return false;
}

HRESULT CNamespaceContextMenu::QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT, UINT flags)
{
    if (flags & CMF_NOVERBS)
        return 0;
    // Folders can be opened at any time; files only in the view of the latest backup, time -1, and
    // not at file level, where the items are versions.
    const bool browsable =
        hasFolders || (folder->BackupTime() == -1 && folder->Level() != NamespaceLevelFile);
    UINT position = index;
    if (browsable) {
        MENUITEMINFOW open{};
        open.cbSize = sizeof open;
        open.fMask = MIIM_TYPE | MIIM_ID | MIIM_STATE;
        open.fType = MFT_STRING;
        open.fState = MFS_DEFAULT;
        open.wID = firstId + NamespaceCommandOpen;
        open.dwTypeData = LoadBrandingText(TextId::Open);
        InsertMenuItemW(menu, position++, TRUE, &open);
        if (!(flags & CMF_DEFAULTONLY))
            InsertMenuW(menu, position++, MF_BYPOSITION | MF_STRING, firstId + NamespaceCommandExplore,
                        LoadBrandingText(TextId::Explore));
    }
    MENUITEMINFOW restore{};
    restore.cbSize = sizeof restore;
    restore.fMask = MIIM_TYPE | MIIM_ID | MIIM_STATE;
    restore.fType = MFT_STRING;
    // The menu gets one default item: Open where it was inserted, else Restore.
    restore.fState = browsable ? 0 : MFS_DEFAULT;
    restore.wID = firstId + NamespaceCommandRestore;
    restore.dwTypeData = LoadBrandingText(TextId::RestoreVerb);
    InsertMenuItemW(menu, position++, TRUE, &restore);
    if (flags & CMF_DEFAULTONLY)
        return 1;
    InsertMenuW(menu, position++, MF_BYPOSITION | MF_STRING, firstId + NamespaceCommandRestoreTo,
                LoadBrandingText(TextId::RestoreTo));
    // The result is the highest command offset plus one, not the number of items inserted:
    // "restoreto" has offset 3, so it is 4 even without Open and Explore, and 5 with "changetime"
    // at offset 4.
    if (folderItems.size() != 1)
        return 4;
    InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING, firstId + NamespaceCommandChangeTime,
                LoadBrandingText(TextId::ChangeBackupTime));
    return 5;
}

std::wstring CNamespaceContextMenu::HelpText(unsigned offset) const
{
    switch (offset) {
    case NamespaceCommandRestore:
        return (singleName.empty() ? wxString(LoadBrandingText(TextId::RestoresSelectedItemsToWhereThey))
                                   : FormatBrandingText(TextId::RestoresToWhereItWasBacked, {singleName}))
            .ToStdWstring();
    case NamespaceCommandOpen:
        return LoadBrandingText(TextId::OpensSelectedItem);
    case NamespaceCommandExplore:
        return LoadBrandingText(TextId::OpensSelectedItemsInNewWindows);
    case NamespaceCommandRestoreTo:
        return (singleName.empty() ? wxString(LoadBrandingText(TextId::RestoresSelectedItemsToFolderYou))
                                   : FormatBrandingText(TextId::RestoresToPlaceYouChoose, {singleName}))
            .ToStdWstring();
    default:
        return LoadBrandingText(TextId::ShowsThisPlaceAtAnotherBackup);
    }
}

HRESULT CNamespaceContextMenu::GetCommandString(std::uintptr_t command, UINT flags, UINT*, char* buffer, UINT size)
{
    const bool validation = (flags & GCS_VALIDATEA) != 0;
    if (command > NamespaceCommandChangeTime)
        return validation ? S_FALSE : E_INVALIDARG;
    if (validation)
        return S_OK;
    const unsigned offset = unsigned(command);
    switch (flags) {
    case GCS_VERBA:
        return StringCchCopy(buffer, size, std::string_view(ToUtf8(Verbs[offset])));
    case GCS_HELPTEXTA:
        return StringCchCopy(buffer, size, std::string_view(ToUtf8(HelpText(offset))));
    case GCS_VERBW:
        return StringCchCopy(reinterpret_cast<wchar_t*>(buffer), size, std::wstring_view(Verbs[offset]));
    case GCS_HELPTEXTW:
        return StringCchCopy(reinterpret_cast<wchar_t*>(buffer), size, std::wstring_view(HelpText(offset)));
    default:
        return S_OK;
    }
}

HRESULT CNamespaceContextMenu::InvokeCommand(CMINVOKECOMMANDINFO* info)
{
    // The shell passes either an offset in the low 16 bits or a pointer to a verb's name. A value
    // with higher bits is such a pointer and is refused, so commands run by offset only.
    const auto verb = reinterpret_cast<std::uintptr_t>(info->lpVerb);
    if (verb >> 16)
        return E_INVALIDARG;
    switch (verb & 0xFFFF) {
    case NamespaceCommandRestore:
        return Restore();
    case NamespaceCommandOpen:
        return Browse(SBSP_RELATIVE_OPEN, false);
    case NamespaceCommandExplore:
        return Browse(SBSP_RELATIVE_EXPLORE, true);
    case NamespaceCommandRestoreTo:
        return RestoreTo();
    case NamespaceCommandChangeTime:
        return ChangeTime();
    default:
        return E_INVALIDARG;
    }
}

wxArrayString CNamespaceContextMenu::ManifestPaths(const wxString& prefix, std::int64_t& time) const
{
    // The time is the folder's, except at file level: there the path is the folder's own, which is
    // the file, and the time comes from the chosen version. Elsewhere the prefix "C:\Docs\" with
    // folder "A" gives "C:\Docs\A\" and with file "b.txt" gives "C:\Docs\b.txt"; the closing "\"
    // marks a folder.
    time = folder->BackupTime();
    wxArrayString paths;
    for (PITEMID_CHILD item : folderItems)
        paths.Add(prefix + wxString(GetNamespaceItemName(item)) + "\\");
    for (PITEMID_CHILD item : fileItems) {
        if (folder->Level() == NamespaceLevelFile) {
            paths.Add(wxString(folder->Path()));
            time = std::int64_t(GetFileItemValues(item).backupTime);
        } else {
            paths.Add(prefix + wxString(GetNamespaceItemName(item)));
        }
    }
    return paths;
}

HRESULT CNamespaceContextMenu::Restore()
{
    // A backup time or a backup set names no place of the manifest.
    if (HasBackupTimeOrCategory())
        return E_FAIL;
    // At a time root the path is empty, and so is the prefix: the drives'
    // own paths are the manifest's.
    const wxString prefix = folder->Path().empty() ? wxString() : wxString(folder->Path()) + "\\";
    const wxString base = singleName.empty() || hasFolders ? prefix : wxString();
    std::int64_t time = -1;
    const wxArrayString paths = ManifestPaths(prefix, time);
    // One question covers the whole request. It is asked at the first path that exists on disk,
    // and its answer holds for all paths: 0 gives up, 2 overwrites, another one restores without
    // overwriting. If no path exists, nothing is asked.
    bool overwrite = false;
    for (const wxString& path : paths) {
        if (!Exists(path))
            continue;
        const int answer = AskRestoreQuestion(owner, hasFolders ? wxString() : singleName);
        if (answer == 0)
            return S_OK;
        overwrite = answer == 2;
        break;
    }
    StartRestore(paths, time, base, wxString(), overwrite);
    return S_OK;
}

HRESULT CNamespaceContextMenu::RestoreTo()
{
    if (HasBackupTimeOrCategory())
        return E_FAIL;
    const wxString prefix = folder->Path().empty() ? wxString() : wxString(folder->Path()) + "\\";
    std::int64_t time = -1;
    wxArrayString paths;
    wxString base;
    wxString target;
    bool overwrite = false;
    // Several items or a folder need a folder to go into; a single file or version gets a save
    // dialog, where it can also be renamed.
    if (fileItems.size() + folderItems.size() > 1 || hasFolders) {
        wchar_t displayName[MAX_PATH] = {};
        BROWSEINFOW info{owner,
                         nullptr,
                         displayName,
                         LoadBrandingText(TextId::ChooseFolderToRestoreSelectedItems),
                         BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE,
                         nullptr,
                         0,
                         0};
        PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
        if (!chosen)
            return S_OK;
        wchar_t chosenPath[MAX_PATH];
        // Read before the list is freed. A choice without a file-system path ends the command just
        // as a cancelled dialog does.
        const bool hasPath = SHGetPathFromIDListW(chosen, chosenPath);
        CoTaskMemFree(chosen);
        if (!hasPath)
            return S_OK;
        target = chosenPath;
        // A drive root such as "D:\" already ends in "\", while "D:\Out" does not.
        if (!target.EndsWith("\\"))
            target += "\\";
        base = prefix;
        paths = ManifestPaths(base, time);
        // Asked about the places the request writes, as its targets are
        // chosen.
        for (const wxString& path : paths) {
            wxString written;
            if (ChooseRestoreTarget(path, base, target, true, written) != RestoreTargetResult::Chosen ||
                !Exists(written))
                continue;
            const int answer = AskRestoreQuestion(owner, wxString());
            if (answer == 0)
                return S_OK;
            overwrite = answer == 2;
            break;
        }
    } else {
        paths = ManifestPaths(prefix, time);
        // For one file the source prefix is its whole path and the target its whole new name,
        // where the other branch pairs two folders. The first path exists because SetItems kept at
        // least one item.
        base = paths[0];
        // The dialog takes its proposed name from this buffer and writes the choice back into it,
        // so it must be writable and leave room for a longer path.
        std::wstring file(SaveFileBufferSize, L'\0');
        StringCchCopy(file.data(), file.size(), std::wstring_view(base.ToStdWstring()));
        // Title, extension and filter are kept in named strings, since the dialog structure holds
        // bare pointers that must stay valid until the dialog returns.
        const std::wstring title = LoadBrandingText(TextId::RestoreFileTo);
        const std::wstring extension = singleName.Contains(".") ? singleName.AfterLast('.').ToStdWstring() : L"";
        const std::wstring filter = SaveFilter(singleName);
        OPENFILENAMEW dialog{};
        dialog.lStructSize = sizeof dialog;
        dialog.hwndOwner = owner;
        dialog.lpstrFilter = filter.c_str();
        dialog.nFilterIndex = 1;
        dialog.lpstrFile = file.data();
        dialog.nMaxFile = DWORD(file.size());
        dialog.lpstrTitle = title.c_str();
        // OFN_NOCHANGEDIR protects the current directory, which the whole host process shares.
        // OFN_OVERWRITEPROMPT lets the dialog itself ask about an existing file, which is why
        // overwrite becomes true below without another question.
        dialog.Flags = OFN_NODEREFERENCELINKS | OFN_NOREADONLYRETURN | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT;
        dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
        if (!GetSaveFileNameW(&dialog))
            return S_OK;
        // Through c_str() the text ends at its first null; the string itself would bring all 8192
        // characters along.
        target = file.c_str();
        overwrite = true;
    }
    StartRestore(paths, time, base, target, overwrite);
    return S_OK;
}

void CNamespaceContextMenu::StartRestore(const wxArrayString& paths, std::int64_t time, const wxString& base,
                                         const wxString& target, bool overwrite)
{
    // The pipe message below carries only this id, so the request has to be stored before anything
    // is announced.
    const std::int64_t restoreId = BuildRestoreRequest({.paths = paths, .backupTime = time, .sourcePrefix = base,
                                                        .targetFolder = target, .overwrite = overwrite,
                                                        .manifest = folder->Manifest()});
    // Nothing stored: nothing is announced, nor followed; the user learns why.
    if (restoreId == -1) {
        const std::int32_t code = IsUserAdmin() ? ResultCode::WriteFailed : ResultCode::PrivilegesMissing;
        const wxString text = GetStatusDescription(code) + " (" + GetStatusText(code) + ")";
        MessageBoxW(owner, text.wc_str(), LoadBrandingText(TextId::RestoreFailed), MB_OK | MB_ICONERROR);
        return;
    }
    // Followed before it is announced, so that its end cannot come first.
    ShowRestoreProgressDialog();
    // Named, since the service runs only a request its requester (or root)
    // announced.
    if (BroadcastQueue* queue = GetShellPipeQueue())
        queue->Push(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStart, restoreId));
}

HRESULT CNamespaceContextMenu::Browse(UINT flags, bool every)
{
    // The window lends this pointer without adding a reference, so it is not released here.
    auto* browser = reinterpret_cast<IShellBrowser*>(SendMessageW(owner, WM_GETISHELLBROWSER, 0, 0));
    if (!browser)
        return E_FAIL;
    // One window can show only one place: of several items just the last is opened, and a file
    // goes before a folder.
    if (!every) {
        browser->BrowseObject(fileItems.empty() ? folderItems.back() : fileItems.back(), flags);
        return S_OK;
    }
    for (PITEMID_CHILD item : folderItems)
        browser->BrowseObject(item, flags);
    for (PITEMID_CHILD item : fileItems)
        browser->BrowseObject(item, flags);
    return S_OK;
}

HRESULT CNamespaceContextMenu::ChangeTime()
{
    if (folderItems.empty())
        return E_FAIL;
    ChangeTimeRecord record;
    if (!folder->Manifest() || !folder->Manifest()->GetBackupTimes(record.backupTimes) || record.backupTimes.empty())
        return E_FAIL;
    record.chosenTime = folder->BackupTime();
    if (RunChangeTimeDialog(nullptr, record) != IDOK)
        return E_ABORT;
    auto* browser = reinterpret_cast<IShellBrowser*>(SendMessageW(owner, WM_GETISHELLBROWSER, 0, 0));
    if (!browser)
        return E_FAIL;
    PIDLIST_ABSOLUTE current = nullptr;
    if (FAILED(folder->GetCurFolder(&current)))
        return E_FAIL;
    // An absolute list for the last selected folder item. It consists of My Computer, the
    // namespace's junction, a time item if the view has one, and the path below; the steps that
    // follow rebuild it with the chosen time.
    const OwnedItemIdList list = Appended(current, folderItems.back());
    ILFree(current);
    if (!list)
        return E_OUTOFMEMORY;
    // The namespace's junction below My Computer: its class id after the
    // size, the kind and the sort-order bytes.
    LPCITEMIDLIST junction = ILGetNext(list.get());
    // Two bytes of size, one of kind, one of sort order and 16 of class id make 20. The length is
    // tested first, so that memcmp stays inside the item.
    if (ILIsEmpty(list.get()) || ILIsEmpty(junction) || junction->mkid.cb != 20 ||
        std::memcmp(reinterpret_cast<const BYTE*>(junction) + 4, &NamespaceFolderClsid, sizeof(CLSID)) != 0)
        return E_FAIL;
    OwnedItemIdList changed(ILCloneFirst(list.get()));
    OwnedItemIdList junctionItem(ILCloneFirst(junction));
    changed.reset(ILCombine(changed.get(), junctionItem.get()));
    // For -1 no time item is added, and a list without one means the latest backup. A failed
    // allocation leaves changed null, which the later check turns into E_OUTOFMEMORY.
    if (changed && record.chosenTime != -1) {
        OwnedItemIdList timeItem(MakeBackupTimeItem(record.chosenTime));
        changed.reset(timeItem ? ILCombine(changed.get(), timeItem.get()) : nullptr);
    }
    // The old time item is left out. From junction, T1, C:, Docs the choice T2 makes junction, T2,
    // C:, Docs, and the latest backup makes junction, C:, Docs.
    LPCITEMIDLIST rest = ILGetNext(junction);
    if (!ILIsEmpty(rest) && (GetNamespaceItemKind(rest) & kNamespaceItemHasTime))
        rest = ILGetNext(rest);
    // ILCombine has made its copy before reset frees the list it read from.
    if (changed)
        changed.reset(ILCombine(changed.get(), rest));
    if (!changed)
        return E_OUTOFMEMORY;
    return browser->BrowseObject(changed.get(), SBSP_OPENMODE);
}
