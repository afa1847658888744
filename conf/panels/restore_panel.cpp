/*
 * Lets the user browse the files of one backup time, check some and turn the checks into a stored
 * restore request. Control runs from day to time to folder: a picked day fills the time list, a
 * selected time is resolved to a shell folder, and that folder becomes the root of the tree, whose
 * selected item fills the file list. Tree and list share one selection object, so a change in
 * either makes the other redraw. Pressing Restore flattens that selection into paths, stores the
 * request, announces it through the sender and remembers its id. A later pipe message then leads
 * to a database lookup of that id, whose result replaces the status text.
 */
#include "conf/panels/restore_panel.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "client/desktop/status_application.h"
#include "client/pipe/config_pipe_client.h"
#include "client/pipe/pipe_events.h"
#include "client/restore/restore_outcome_text.h"
#include "client/restore/restore_request.h"
#include "client/restore/vss_restore_client.h"
#include "client/text/locale_pictures.h"
#include "conf/app/shell_items.h"
#include "conf/app/wrapping_sizer.h"
#include "conf/app/zet_date_picker_ctrl.h"
#include "conf/panels/restore_verification.h"
#include "conf/panels/vss_restore_wizard.h"
#include "conf/selection/file_list.h"
#include "conf/selection/selection_events.h"
#include "conf/selection/shell_tree.h"
#include "platform/drives/display_path.h"
#include "platform/drives/drive_map.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/option_keys.h"
#include "runtime/text/guid_text.h"
#include "stores/manifest/manifest_files.h"
#include "stores/selection/selection_state.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dirdlg.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>

namespace {

// The tree's first width: the toolkit's default sash of a splitter not yet
// laid out would sit at its left edge.
constexpr int TreeWidth = 250;

// What the shell's enumerations of the page ask for.
constexpr SHCONTF FilesOnly = SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN;
constexpr SHCONTF FoldersAndFiles = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN;

// A backup set whose flag word has both bits holds the system state.
constexpr unsigned long SystemStateFlags = 0x3;

// "<Data>\NSE.{clsid}": the junction through which the shell binds the
// extension's folder, spelt as the extension's registration makes it (in
// lower case: file names here tell case apart); empty without a class id
// of 16 bytes.
wxString NamespaceJunctionPath()
{
    const ByteBuffer clsid = LoadNamespaceFolderClsid();
    // The length is checked before the copy below, which reads exactly 16 bytes from the buffer.
    if (clsid.GetDataLen() != sizeof(GUID))
        return wxString();
    GUID guid;
    std::memcpy(&guid, clsid.GetData(), sizeof guid);
    return GetDataFilePath(7) + "\\NSE." + FormatGuid(guid, true);
}

// The folder that the name resolves to in parent; one reference, or null.
IShellFolder* BindParsedFolder(IShellFolder* parent, const wxString& name)
{
    // The id list belongs to this function from here on. It is freed after the bind whether or not
    // the bind succeeded; only the folder's reference passes to the caller.
    PIDLIST_ABSOLUTE id = nullptr;
    if (!parent || FAILED(parent->ParseDisplayName(nullptr, nullptr, name.wc_str(), nullptr, &id, nullptr)) || !id)
        return nullptr;
    IShellFolder* folder = nullptr;
    if (FAILED(parent->BindToObject(id, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))))
        folder = nullptr;
    ILFree(id);
    return folder;
}

// The client data is the number itself, seconds cast to a pointer, and not the address of
// anything. Nothing has to be freed when the list is cleared, and the pointer must never be
// followed.
std::int64_t ItemTime(const wxComboBox& choice, unsigned item)
{
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(choice.GetClientData(item)));
}

// Midnight, in local time, of the day that holds the given second. Two moments fall on the same
// day exactly when their results are equal, which is how OnDateChanged compares days.
wxDateTime LocalDay(std::int64_t seconds)
{
    return wxDateTime(static_cast<time_t>(seconds)).ResetTime();
}

// The folder a user typed in either form, as a Linux path for the folder
// dialog to start in; empty when it has none.
wxString PosixFolder(const wxString& typed)
{
    // Two steps: the typed text to the engine's form, then that to a Linux path. A failure of
    // either yields the empty string.
    std::wstring windowsPath;
    std::string posixPath;
    if (!FromDisplayPath(typed.ToStdWstring(), windowsPath) || !ToPosixPath(windowsPath, posixPath))
        return wxString();
    return wxString::FromUTF8(posixPath);
}

// The flag word of a set's category name "::S<id>:<flags>", hexadecimal.
unsigned long CategoryFlags(const wxString& path)
{
    // Mid(3) drops "::S" and AfterFirst drops the id: "::S1a:3" gives "1a:3", then "3", so the
    // result is 3 and both system state bits are set. A name without the second colon leaves an
    // empty string, which does not parse and counts as 0.
    unsigned long flags = 0;
    const wxString afterId = path.Mid(3).AfterFirst(':');
    return afterId.ToULong(&flags, 16) ? flags : 0;
}

// True for the two states in which everything below the path is included, so that the path alone
// can stand for its whole content in a request.
bool IsWhollyChecked(int state)
{
    return state == SelectionState::MarkedByEveryChild || state == SelectionState::FullyMarked;
}

// A marked path with something below it left out. Naming it in a request would restore too much,
// so its children have to be looked at one by one.
bool IsCheckedWithExceptions(int state)
{
    return IsMarkedState(state) && !IsWhollyChecked(state);
}

} // namespace

// The order matters: the namespace root and the backup times come first, because the tree is built
// on the newest time's folder; the controls come before the simulated date change, which uses
// them; the layout comes last, because it places controls that already exist.
RestorePanel::RestorePanel(wxWindow* parent, PipeMessageSender sendToService, ConfigPipeClientThread* pipe,
                           const ShellViewResources& resources)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER),
      sendToService(std::move(sendToService)),
      pipe(pipe),
      resources(resources)
{
    BindNamespaceRoot();
    // Without the namespace folder no backup could be browsed, so the manifest is not opened and
    // the list of times stays empty.
    if (namespaceRoot.Get()) {
        manifest = OpenManifest(wxString(), true);
        // A failed read may have left some times behind; clearing them makes the page act as one
        // without backups.
        if (manifest && manifest->IsOpen() && !manifest->GetBackupTimes(backupTimes))
            backupTimes.clear();
    }

    datePicker = new wxZetDatePickerCtrl(this, DateId, wxDefaultDateTime, wxDefaultPosition, wxDefaultSize,
                                         wxDP_DROPDOWN | wxDP_SHOWCENTURY);
    datePicker->SetName("datectrl");
    timeChoice = new wxComboBox(this, TimeId, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                wxCB_READONLY | wxCB_DROPDOWN);
    auto* splitter = new wxSplitterWindow(this, SplitterId, wxDefaultPosition, wxDefaultSize, wxSP_LIVE_UPDATE,
                                          "splitter");

    // The tree opens at the newest backup, where the constructor's choice
    // of time leaves it anyway.
    if (!backupTimes.empty())
        timeFolder = ComPointer<IShellFolder>(ResolveBackupTimeFolder(backupTimes.back()));
    // Folders count their entries in the backup, not on the disk.
    restoreSelection.SetShellFolder(timeFolder.Get());
    tree = new ShellTree(splitter, nullptr, false, &restoreSelection, timeFolder.Get(), resources);
    fileList = new FileList(splitter, nullptr, &restoreSelection, false, false, true, resources.smallImages,
                            resources.stateImages);
    tree->SetMinSize(wxSize(1, 1));
    // With a minimum pane size of zero the user could drag the sash to the edge and so remove a
    // pane altogether; one pixel keeps both.
    splitter->SetMinimumPaneSize(1);
    splitter->SplitVertically(tree, fileList, TreeWidth);

    Bind(wxEVT_DATE_CHANGED, &RestorePanel::OnDateChanged, this, DateId);
    Bind(wxEVT_COMBOBOX, &RestorePanel::OnTimeSelected, this, TimeId);
    Bind(wxEVT_DATE_PICKER_DROPDOWN, &RestorePanel::OnCalendarDropDown, this, DateId);
    Bind(wxEVT_DATE_PICKER_CLOSEUP, &RestorePanel::OnCalendarCloseUp, this, DateId);
    Bind(wxEVT_TREE_SEL_CHANGED, &RestorePanel::OnTreeSelectionChanged, this, TreeId);
    Bind(wxEVT_SHELL_TREE_CHANGE, &RestorePanel::OnTreeChecksChanged, this, TreeId);
    Bind(wxEVT_FILE_LIST_CHANGE, &RestorePanel::OnFileListChanged, this, ListId);
    Bind(wxEVT_BUTTON, &RestorePanel::OnBrowse, this, BrowseId);
    Bind(wxEVT_BUTTON, &RestorePanel::OnRestore, this, RestoreId);
    Bind(wxEVT_BUTTON, &RestorePanel::OnSystemStateRestore, this, SystemStateId);
    Bind(wxEVT_BUTTON, &RestorePanel::OnVerify, this, VerifyId);
    // Bound before the page registers as a listener, so that the handler is in place when the
    // first message arrives.
    Bind(wxEVT_PIPE_MESSAGE, &RestorePanel::OnPipeMessage, this);
    if (pipe)
        pipe->AddListener(this);

    if (!backupTimes.empty()) {
        // The manifest counts seconds and this field milliseconds: 1700000000 becomes
        // 1700000000000. The field is set before the date change below, which then takes the
        // picked day for the shown one and selects this very backup in the new list.
        currentBackupTime = backupTimes.back() * 1000;
        datePicker->SetValue(wxDateTime(wxLongLong(currentBackupTime)));
        // SetValue sends no event of its own, so the handler is called directly to fill the time
        // list and load the tree.
        wxDateEvent event(datePicker, datePicker->GetValue(), wxEVT_DATE_CHANGED);
        OnDateChanged(event);
    }
    CreateLayout();
}

// Ends the registration made in the constructor, so that the pipe thread keeps no pointer to a
// destroyed window. The thread object must therefore outlive the page.
RestorePanel::~RestorePanel()
{
    if (pipe)
        pipe->RemoveListener(this);
}

// Turns the junction's path into an id list and binds that from the desktop folder. Each failure
// leaves namespaceRoot null, which makes HasBackups false and OnTimeSelected return early.
void RestorePanel::BindNamespaceRoot()
{
    const wxString path = NamespaceJunctionPath();
    LPITEMIDLIST list = nullptr;
    if (path.empty() || FAILED(GetPidlFromPath(&list, path)) || !list)
        return;
    ComPointer<IShellFolder> desktop;
    IShellFolder* root = nullptr;
    if (SUCCEEDED(SHGetDesktopFolder(desktop.TypedOut())) &&
        SUCCEEDED(desktop->BindToObject(list, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&root))))
        namespaceRoot = ComPointer<IShellFolder>(root);
    // Reached whether or not the bind succeeded, since the list is this function's to free in both
    // cases.
    ILFree(list);
}

IShellFolder* RestorePanel::ResolveBackupTimeFolder(std::int64_t seconds) const
{
    // Backup 1700000000 has the name "::B1700000000". The cast makes the argument match %lld on
    // platforms where the 64-bit type is long.
    return BindParsedFolder(namespaceRoot.Get(), wxString::Format("::B%lld", static_cast<long long>(seconds)));
}

std::int64_t RestorePanel::CurrentBackupSeconds() const
{
    // The negative case needs its own branch: -1 / 1000 is 0 in integer division, which would name
    // a moment in 1970 instead of no choice.
    return currentBackupTime < 0 ? -1 : currentBackupTime / 1000;
}

// Creates the remaining controls and arranges them in four rows around the splitter: date and
// time, target folder, options with buttons, outcome. The pickers and the splitter must exist
// already.
void RestorePanel::CreateLayout()
{
    auto* label = new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::RestoreToLabel));
    targetFolder = new wxTextCtrl(this, wxID_ANY);
    auto* browse = new wxButton(this, BrowseId, LoadBrandingText(TextId::BrowseFolder));
    // One choice of two: radio buttons, the second chosen at start.
    overwrite = new wxRadioButton(this, OverwriteId, LoadBrandingText(TextId::OverwriteExistingFiles),
                                  wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
    // Lacks wxRB_GROUP and so joins the group that the button before it opened; choosing one
    // clears the other.
    alternative = new wxRadioButton(this, AlternativeId, LoadBrandingText(TextId::KeepExistingFiles));
    alternative->SetValue(true);
    auto* restore = new wxButton(this, RestoreId, LoadBrandingText(TextId::RestoreStart));

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->AddStretchSpacer();
    top->Add(datePicker, 0, wxALL, 3);
    top->Add(timeChoice, 0, wxRIGHT | wxTOP | wxBOTTOM, 3);

    auto* options = new wxBoxSizer(wxVERTICAL);
    options->Add(overwrite, 0, wxALL, 3);
    options->Add(alternative, 0, wxLEFT | wxRIGHT | wxBOTTOM, 3);
    // The target on a row of its own, so that the page fits a small
    // screen at larger text too.
    auto* targetRow = new wxBoxSizer(wxHORIZONTAL);
    targetRow->Add(label, 0, wxALIGN_CENTRE_VERTICAL);
    targetRow->Add(targetFolder, 1, wxALL | wxALIGN_CENTRE_VERTICAL, 3);
    targetRow->Add(browse, 0, wxALIGN_CENTRE_VERTICAL);
    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(options, 0, wxALIGN_CENTRE_VERTICAL);
    bottom->AddStretchSpacer();
    bottom->Add(restore, 0, wxALIGN_CENTRE_VERTICAL);
    // This button and the next exist only if their setting is on when the page is built; a later
    // change of the setting does not add or remove them here.
    if (GetVssBackupSetSupport()) {
        bottom->Add(4, 4);
        bottom->Add(new wxButton(this, SystemStateId, LoadBrandingText(TextId::SystemStateButton)), 0,
                    wxALIGN_CENTRE_VERTICAL);
    }
    if (GetSaveBackupTimeHashes()) {
        bottom->Add(4, 4);
        bottom->Add(new wxButton(this, VerifyId, "&Verify..."), 0, wxALIGN_CENTRE_VERTICAL);
    }

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(top, 0, wxEXPAND);
    // The splitter was a local variable of the constructor, so it is found again by its id. As the
    // only item of the column with proportion 1 it takes all spare height.
    column->Add(FindWindow(SplitterId), 1, wxEXPAND | wxLEFT | wxRIGHT, 3);
    column->Add(targetRow, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
    column->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT, 3);
    // The outcome of the last request, wrapped to the page's width.
    outcomeText = new wxStaticText(this, wxID_ANY, wxString());
    outcomeWrapper = new wxWrappingSizer(outcomeText, 0);
    column->Add(outcomeWrapper, 0, wxEXPAND | wxALL, 3);
    SetSizerAndFit(column);
}

void RestorePanel::OnSystemStateRestore(wxCommandEvent&)
{
    // With no backup time chosen the wizard is given -1.
    VssRestoreWizard wizard(GetParent(), pipe, CurrentBackupSeconds(), wxString());
    wizard.Run();
}

void RestorePanel::OnVerify(wxCommandEvent&)
{
    if (pipe)
        RunRestoreVerification(this, *pipe);
}

// Lists the backups of one local day, oldest first, each with its exact second as client data. The
// day is half open: a backup at the following midnight belongs to the next day. It selects
// nothing; OnDateChanged does that afterwards.
void RestorePanel::FillTimeChoice(std::int64_t dayStart)
{
    // The next local midnight, not 86400 seconds on: a day of a clock
    // change is 23 or 25 hours long.
    const std::int64_t dayEnd =
        (wxDateTime(wxLongLong(dayStart * 1000)) + wxDateSpan::Day()).ResetTime().GetValue().GetValue() / 1000;
    // Both binary searches rely on backupTimes being ascending. A day without backups makes the
    // two positions equal, and the list stays empty.
    const auto first = std::lower_bound(backupTimes.begin(), backupTimes.end(), dayStart);
    const auto last = std::lower_bound(first, backupTimes.end(), dayEnd);
    timeChoice->Clear();
    const wxString format = GetLocaleTimeFormat();
    // Entries are compared by whole minutes: of 120, 150 and 200 the first is skipped, as 120 / 60
    // and 150 / 60 are both 2, while 150 and 200 are listed.
    for (auto time = first; time != last; ++time) {
        // Of several backups within one minute only the last is listed.
        if (time + 1 != last && *time / 60 == *(time + 1) / 60)
            continue;
        timeChoice->Append(wxDateTime(static_cast<time_t>(*time)).Format(format),
                           reinterpret_cast<void*>(static_cast<std::intptr_t>(*time)));
    }
}

// Brings the time list, and through OnTimeSelected the tree, in line with the day in the picker.
// It also runs without user action, from the constructor and when the calendar closes, so it must
// cope with a day that is already shown.
void RestorePanel::OnDateChanged(wxDateEvent&)
{
    const wxDateTime picked = wxDateTime(datePicker->GetValue()).ResetTime();
    // The day of the backup chosen last, which can differ from the day listed in the time choice:
    // while the calendar is open the list follows the picker, but the chosen backup stays.
    const wxDateTime shown =
        currentBackupTime < 0 ? wxDateTime() : LocalDay(currentBackupTime / 1000);
    const wxDateTime listed = timeChoice->GetCount() > 0 ? LocalDay(ItemTime(*timeChoice, 0)) : wxDateTime::Now();
    // The validity test has to come first, because wxDateTime asserts when an invalid date is
    // compared.
    const bool showsPickedDay = shown.IsValid() && shown.IsEqualTo(picked);
    // Tree and list both stand at this day already. Going on would refill the list and load the
    // same backup again.
    if (showsPickedDay && listed.IsEqualTo(picked))
        return;

    FillTimeChoice(picked.GetValue().GetValue() / 1000);
    const unsigned count = timeChoice->GetCount();
    // The user came back to the day of the chosen backup, so that backup is selected again and not
    // the day's newest. Its exact second is sure to be listed, since it came from this list or is
    // the newest backup of all, which no later one in its minute displaces.
    if (showsPickedDay) {
        for (unsigned item = 0; item < count; ++item) {
            if (ItemTime(*timeChoice, item) == currentBackupTime / 1000)
                timeChoice->SetSelection(int(item));
        }
    } else if (count > 0) {
        // On another day its newest backup is preselected, the list being in ascending order.
        timeChoice->SetSelection(int(count) - 1);
    }
    // While the calendar is open the user may pass over many days, so no folder is loaded;
    // OnCalendarCloseUp calls again to do it. A day without backups leaves the current backup and
    // the tree as they are. The handler is called directly because SetSelection sends no event.
    if (!calendarOpen && count > 0) {
        wxCommandEvent event(wxEVT_COMBOBOX, TimeId);
        OnTimeSelected(event);
    }
}

// Makes the selected time the current backup and moves the tree to its folder.
void RestorePanel::OnTimeSelected(wxCommandEvent&)
{
    const int selection = timeChoice->GetSelection();
    if (!namespaceRoot.Get() || selection == wxNOT_FOUND)
        return;
    const std::int64_t time = ItemTime(*timeChoice, unsigned(selection));
    currentBackupTime = time * 1000;
    ComPointer<IShellFolder> folder(ResolveBackupTimeFolder(time));
    if (!folder.Get())
        return;
    // The tree takes the folder before the pointer is moved into timeFolder, since the move leaves
    // the local one empty. The assignment also gives up the former time's folder.
    const bool moved = tree->SetRootFolder(folder.Get());
    timeFolder = std::move(folder);
    // The listed files belong to a folder of the former root; the list stays empty until an item
    // is selected in the new tree.
    if (moved)
        fileList->SetItems({});
}

void RestorePanel::OnCalendarDropDown(wxCommandEvent&)
{
    // Set even when there are no backups to limit the calendar to, because OnDateChanged depends
    // on it to hold back loading.
    calendarOpen = true;
    if (backupTimes.empty())
        return;
    // The calendar offers the backup days alone.
    datePicker->GetCalendar()->SetDateRange(LocalDay(backupTimes.front()), LocalDay(backupTimes.back()));
}

void RestorePanel::OnCalendarCloseUp(wxCommandEvent&)
{
    // Cleared before the call below, which would otherwise fill the time list again without
    // loading the backup.
    calendarOpen = false;
    wxDateEvent event(datePicker, datePicker->GetValue(), wxEVT_DATE_CHANGED);
    OnDateChanged(event);
}

// Fills the list with the files directly inside the selected tree item; its subfolders are left
// out, as the tree shows them.
void RestorePanel::OnTreeSelectionChanged(wxTreeEvent& event)
{
    wxBusyCursor busy;
    // The cast gives null for an item without data or with data of another type. That case, like
    // an item that cannot be bound as a folder, empties the list.
    const auto* data =
        event.GetItem().IsOk() ? dynamic_cast<ShellTreeItemData*>(tree->GetItemData(event.GetItem())) : nullptr;
    ComPointer<IShellFolder> folder;
    if (!data || !data->item.GetParentFolder() || !data->item.GetItemId() ||
        FAILED(data->item.GetParentFolder()->BindToObject(data->item.GetItemId(), nullptr, IID_IShellFolder,
                                                          folder.Out()))) {
        fileList->SetItems({});
        return;
    }
    ComPointer<IEnumIDList> children;
    if (FAILED(folder->EnumObjects(nullptr, FilesOnly, children.TypedOut())) || !children.Get())
        return;
    std::vector<ShellItem> items;
    PITEMID_CHILD child = nullptr;
    // Next returns S_FALSE at the end and an error code on failure; both end the loop, and the
    // items read so far are shown.
    while (children->Next(1, &child, nullptr) == S_OK)
        items.emplace_back(folder.Get(), child);
    fileList->SetItems(items);
}

void RestorePanel::OnTreeChecksChanged(wxShellTreeChangeEvent&)
{
    // The checks are drawn from the shared selection, so a repaint is enough. An empty list is
    // left out because its last index would be -1.
    if (fileList->GetItemCount() > 0)
        fileList->RefreshItems(0, fileList->GetItemCount() - 1);
}

void RestorePanel::OnFileListChanged(wxFileListChangeEvent&)
{
    // The refresh starts at the root because checking one file can change the state of each folder
    // above it.
    tree->RefreshCheckStates(tree->GetRootItem());
}

void RestorePanel::OnBrowse(wxCommandEvent&)
{
    wxDirDialog dialog(this, LoadBrandingText(TextId::ChooseFolderToRestoreFilesInto),
                       PosixFolder(targetFolder->GetValue()), wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON);
    // Cancelling the dialog keeps whatever the user had typed.
    if (GetPrompter().ShowModal(dialog) == wxID_OK && !dialog.GetPath().empty())
        targetFolder->SetValue(dialog.GetPath());
}

// Walks the shell folder behind a partly checked path and adds what is included. A wholly checked
// child is added by its own path and not entered, a partly checked one is walked in turn, and
// others are passed over. If "C:\A" holds a checked folder "B" and an unchecked file, only
// "C:\A\B" is added. Paths are resolved from timeFolder, so that must be the backup in which the
// checks were made.
void RestorePanel::AddSelectedChildren(const wxString& path, wxArrayString& paths)
{
    ComPointer<IShellFolder> folder(BindParsedFolder(timeFolder.Get(), path));
    ComPointer<IEnumIDList> children;
    if (!folder.Get() || FAILED(folder->EnumObjects(nullptr, FoldersAndFiles, children.TypedOut())) ||
        !children.Get())
        return;
    PITEMID_CHILD child = nullptr;
    while (children->Next(1, &child, nullptr) == S_OK) {
        STRRET name;
        const bool named = SUCCEEDED(folder->GetDisplayNameOf(child, SHGDN_INFOLDER | SHGDN_FORPARSING, &name));
        // The text is taken before the child is freed, because a STRRET may hold only an offset
        // into the item id. The in-folder parsing name is what can be appended to the path and
        // parsed again on the next level.
        const wxString full = named ? path + "\\" + ConvertStrRetToString(name, child) : wxString();
        ILFree(child);
        if (!named)
            continue;
        const int state = restoreSelection.GetPathState(full);
        if (IsWhollyChecked(state))
            paths.Add(full);
        else if (IsCheckedWithExceptions(state))
            AddSelectedChildren(full, paths);
    }
}

// Reduces the selection to the shortest list that says the same: whole items by their own path,
// partly checked ones by their included contents.
wxArrayString RestorePanel::CollectCheckedPaths(bool& systemState)
{
    wxArrayString paths;
    systemState = false;
    for (const PathEntry& entry : restoreSelection.GetEntries(nullptr, PathEntriesMode::Top)) {
        // This test precedes the one for "::S", so a backup set with exceptions is walked like a
        // folder and does not set systemState.
        if (IsCheckedWithExceptions(entry.state)) {
            AddSelectedChildren(entry.path, paths);
        } else if (!IsWhollyChecked(entry.state)) {
            continue;
        } else if (entry.path.StartsWith("::S")) {
            // A backup set is restored through its files, the system
            // state's through the staging folder.
            systemState = systemState || (CategoryFlags(entry.path) & SystemStateFlags) == SystemStateFlags;
        } else {
            paths.Add(entry.path);
        }
    }
    return paths;
}

// Checks everything that can fail before the service hears of it: something is checked, the target
// can be converted, and a system state has its staging folder. Each failure shows a message and
// returns with no request announced. The order of storing and then announcing is needed because
// the announcement carries only the id that storing returns.
void RestorePanel::OnRestore(wxCommandEvent&)
{
    constexpr long MessageStyle = wxOK | wxICON_EXCLAMATION;
    // The empty path is the root of the selection, so its state tells whether anything at all is
    // checked.
    const int rootState = restoreSelection.GetPathState(wxString());
    if (rootState == SelectionState::Unmarked || rootState == SelectionState::UnmarkedByAncestor) {
        ShowMessage(this, LoadBrandingText(TextId::CheckFilesAndFoldersToRestore),
                    LoadBrandingText(TextId::NothingToRestore), MessageStyle);
        return;
    }
    std::wstring engineTarget;
    // An empty field is no error in itself: the request then has an empty target, and each file
    // goes back to where it was. Only the system state insists on a folder.
    if (!FromDisplayPath(targetFolder->GetValue().ToStdWstring(), engineTarget)) {
        ShowMessage(this, FormatBrandingText(TextId::NoDriveOfThisComputerHolds, {targetFolder->GetValue()}),
                    LoadBrandingText(TextId::RestoreTab), MessageStyle);
        return;
    }
    wxString target(engineTarget);
    // The request gets the folder with a closing backslash, "C:\Back" becoming "C:\Back\". An
    // empty target must stay empty, as a lone backslash would no longer mean the original places.
    if (!target.empty() && !target.EndsWith("\\"))
        target += "\\";
    bool systemState = false;
    wxArrayString paths = CollectCheckedPaths(systemState);
    if (systemState) {
        if (target.empty()) {
            ShowMessage(this, LoadBrandingText(TextId::SystemStateIsRestoredIntoFolder),
                        LoadBrandingText(TextId::NoTargetFolder), MessageStyle);
            return;
        }
        VssRestoreClient staging;
        // The staging call takes the folder without the backslash added above. The target is not
        // empty here, so there is always one character to cut.
        if (!staging.UseStagingDirectory(target.Left(target.length() - 1), CurrentBackupSeconds())) {
            ShowMessage(this, FormatBrandingText(TextId::FolderCannotTakeSystemState, {targetFolder->GetValue()}),
                        LoadBrandingText(TextId::RestoreTab), MessageStyle);
            return;
        }
        // These names are requested in place of the backup set's own path, which
        // CollectCheckedPaths left out.
        for (const char* staged : {"VSS", "conf.dat", "simple.map"})
            paths.Add(staged);
    }
    // Nothing stored (logged: no administrator, no manifest, an unsafe
    // name): nothing to announce or to follow.
    const std::int64_t restoreId =
        BuildRestoreRequest({.paths = paths, .backupTime = CurrentBackupSeconds(), .targetFolder = target,
                             .overwrite = overwrite->GetValue()});
    // The id kept from an earlier request is still untouched here, so its outcome can yet be
    // shown.
    if (restoreId == -1) {
        ShowMessage(this, LoadBrandingText(TextId::RestoreCouldNotBeRequested), LoadBrandingText(TextId::RestoreTab),
                    MessageStyle);
        return;
    }
    // The service runs only requests that their requester announced.
    sendToService(std::make_unique<PipeMessage>(PipeMessageCode::RestoreStart, restoreId));
    // Only one request is followed: a second one replaces the first, whose outcome then no longer
    // appears on this page.
    requestedRestoreId = restoreId;
    outcomeWrapper->SetLabel(LoadBrandingText(TextId::RestoreWasRequested));
    Layout();
    ShowStatusApplication();
}

wxString RestorePanel::GetOutcome() const
{
    return outcomeWrapper->GetFullLabel();
}

// Shows the outcome of this page's request once the service reports that a restore has ended. The
// message serves only as a prompt to look; the outcome itself is read from the database under the
// remembered id.
void RestorePanel::OnPipeMessage(wxPipeMessageEvent& event)
{
    const PipeMessage* message = event.GetMessage();
    if (!message || message->code != PipeMessageCode::RestoreStop || requestedRestoreId < 0)
        return;
    // The end reported may be another request's: only an ended one of
    // ours is shown.
    RestoreOutcome outcome;
    // Without an outcome the id is kept, so the next such message leads to another look.
    if (!RestoresDb().GetRestoreOutcome(requestedRestoreId, outcome))
        return;
    // Forgetting the id makes later messages return at the first test, so the shown outcome stays
    // until the next request.
    requestedRestoreId = -1;
    outcomeWrapper->SetLabel(DescribeRestoreOutcome(outcome));
    Layout();
}
