/*
 * Runs the main window: a notebook of pages, a status bar with a quota gauge, and Save and Cancel.
 * The sets page and the file system page work on one SelectedFiles model; the page-change handlers
 * start a state sync or a refresh so that one page takes up the other's changes. A timer reads the
 * model's totals into the status bar. OnSave syncs, checks the totals and then writes the
 * settings, while OnClose may itself call OnSave; the closing flag tells them which one began, so
 * the user is not asked twice and Close is not called again.
 */
#include "conf/app/main_frame.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/launch_url.h"
#include "client/desktop/prompter.h"
#include "client/history/data_folder_access.h"
#include "client/settings/cache_accessors.h"
#include "client/settings/option_accessors.h"
#include "client/text/size_formatting.h"
#include "client/text/support_texts.h"
#include "conf/app/hyper_link.h"
#include "conf/app/state_gauge.h"
#include "conf/app/string_wrapper.h"
#include "conf/app/tab_mnemonic.h"
#include "conf/app/network_share_list.h"
#include "conf/app/utility_services.h"
#include "conf/history/history_panel.h"
#include "conf/model/model_events.h"
#include "conf/model/selected_files.h"
#include "conf/panels/options_panel.h"
#include "conf/panels/restore_panel.h"
#include "conf/panels/schedule_panel.h"
#include "conf/selection/churn_wait.h"
#include "conf/selection/file_list.h"
#include "conf/selection/filesystem_panel.h"
#include "conf/selection/set_list.h"
#include "conf/selection/sets_panel.h"
#include "conf/selection/shell_tree.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/settings/state_keys.h"
#include "stores/config/configuration_store.h"

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int TimerId = 102;
constexpr int NotebookId = 100;
constexpr int UpgradeButtonId = 101;
// A thousand steps let the gauge move by tenths of a percent, the precision FormatPercentage
// shows.
constexpr int QuotaGaugeRange = 1000;
constexpr int WrapWidth = 250;
// These are positions in the notebook, so they depend on the order of the addPage calls in the
// constructor. Moving a page there means changing the numbers here.
constexpr int SetsPage = 0;
constexpr int FilesystemPage = 1;
// One command id per page, for its Alt+letter key.
constexpr int FirstPageKeyId = 110;
// The page at index n has the id 110 + n, which OnPageKey turns back by subtraction.
constexpr int LastPageKeyId = FirstPageKeyId + RestorePage;

// Space on either side of a status field's text, in pixels at 96 dpi.
constexpr int StatusFieldMargin = 8;

// True when the text changed.
bool SetStatusIfChanged(wxStatusBar* bar, int field, const wxString& text)
{
    // The timer calls this several times a second; leaving equal text alone spares the bar
    // needless repainting.
    if (bar->GetStatusText(field) == text)
        return false;
    bar->SetStatusText(text, field);
    return true;
}

// Each field as wide as its text; the last one takes what is left.
void FitStatusFields(wxStatusBar* bar)
{
    std::vector<int> widths;
    // The loop stops before the last field. A text 80 pixels wide at 96 dpi gets 80 + 2 * 8 = 96
    // pixels. The negative width added after the loop is the toolkit's mark for a field that
    // shares the remaining space.
    for (int field = 0; field + 1 < bar->GetFieldsCount(); ++field)
        widths.push_back(bar->GetTextExtent(bar->GetStatusText(field)).x + 2 * bar->FromDIP(StatusFieldMargin));
    widths.push_back(-1);
    bar->SetStatusWidths(int(widths.size()), widths.data());
}

// What the screen the window is on offers windows.
wxSize ScreenRoom(const wxWindow* window)
{
    const int display = wxDisplay::GetFromWindow(window);
    // A window that lies on no screen is measured against display 0.
    return wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea().GetSize();
}

wxString FormatPercentage(double ratio)
{
    // A ratio of 0.456 becomes 45.6, and 1.25 becomes 125.0; the percent sign is not added here.
    return wxString::FromCDouble(ratio * 100, 1);
}

// The text with its first key letter marked as the mnemonic; a text without
// the letter (another branding's) keeps the key, unmarked.
wxString MnemonicLabel(const wxString& text, char key)
{
    wxString label = text;
    // Ampersands of the text itself are doubled first, so they are shown instead of marking a
    // letter. The search then ignores case, provided key is a capital: "Schedule" with 'D' gives
    // "Sche&dule".
    label.Replace("&", "&&");
    const size_t at = label.Upper().find(wxUniChar(key));
    if (at != wxString::npos)
        label.insert(at, "&");
    return label;
}

} // namespace

wxBEGIN_EVENT_TABLE(MainFrame, wxFrame)
    EVT_TIMER(TimerId, MainFrame::OnTimer)
    EVT_NOTEBOOK_PAGE_CHANGING(NotebookId, MainFrame::OnPageChanging)
    EVT_NOTEBOOK_PAGE_CHANGED(NotebookId, MainFrame::OnPageChanged)
    EVT_MENU_RANGE(FirstPageKeyId, LastPageKeyId, MainFrame::OnPageKey)
    EVT_BUTTON(UpgradeButtonId, MainFrame::OnUpgrade)
    EVT_BUTTON(wxID_SAVE, MainFrame::OnSave)
    EVT_BUTTON(wxID_CANCEL, MainFrame::OnCancel)
    EVT_CLOSE(MainFrame::OnClose)
    EVT_SIZE(MainFrame::OnSize)
wxEND_EVENT_TABLE()

MainFrame::MainFrame(UtilityServices& services, ConfigurationStore* store, SelectedFiles* model)
    : wxFrame(nullptr, wxID_ANY,
              FormatBrandingText(TextId::ConfigurationTitle,
                                 {LoadBrandingText(TextId::ProductOnlineBackup), FormatProductVersion(L'.')})),
      services(services),
      timer(this, TimerId),
      store(store),
      model(model),
      quota(GetQuota()),
      quotaUsed(GetQuotaUsed())
{
    SetIcons(LoadBrandingIconBundle());
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE);

    notebook = new wxNotebook(panel, NotebookId);
    notebook->SetMinSize(wxSize(300, 200));
    const ShellViewResources resources = services.GetShellViewResources();
    // Letters that neither the pages' controls nor Save and Cancel (stock
    // buttons, S and C) use.
    std::vector<wxAcceleratorEntry> pageKeys;
    const auto addPage = [&](wxWindow* page, int textId, char key) {
        // The page count is read before the page is added, so it equals the new page's index: the
        // first page gets id 110, the second 111.
        pageKeys.emplace_back(wxACCEL_ALT, key, FirstPageKeyId + int(notebook->GetPageCount()));
        const wxString label = MnemonicLabel(LoadBrandingText(textId), key);
        notebook->AddPage(page, label);
        ShowTabMnemonic(notebook, notebook->GetPageCount() - 1, label);
    };
    setsPanel = new SetsPanel(notebook, *model, store->GetSets(), GetForceSets(), resources);
    addPage(setsPanel, TextId::BackupSetsTab, 'B');
    filesystemPanel = new FilesystemPanel(notebook, model, GetForceFs(), nullptr, resources);
    addPage(filesystemPanel, TextId::FileSystem, 'F');
    schedulePanel = new SchedulePanel(notebook);
    addPage(schedulePanel, TextId::Schedule, 'D');
    const PipeMessageSender sendToService = SenderTo(services);
    // The options page takes the file system page's tree, so that page has to be made before this
    // one.
    optionsPanel = new OptionsPanel(notebook, sendToService, *model, *filesystemPanel->GetTree());
    addPage(optionsPanel, TextId::Options, 'O');
    historyPanel = new HistoryPanel(notebook, LoadHistoryEntries, LaunchURL, IsDataFolderClosed);
    addPage(historyPanel, TextId::HistoryTab, 'H');
    // The restore page comes last because it may be absent: the indexes of the other pages are the
    // same with or without it. When it has no backups it is destroyed, since it is already a child
    // of the notebook and would otherwise stay there as a stray window.
    if (GetConfRestores()) {
        auto* restorePanel = new RestorePanel(notebook, sendToService, services.GetPipeThread(), resources);
        if (restorePanel->HasBackups())
            addPage(restorePanel, TextId::RestoreTab, 'R');
        else
            restorePanel->Destroy();
    }
    SetAcceleratorTable(wxAcceleratorTable(int(pageKeys.size()), pageKeys.data()));

    // Made after the notebook, so that it lies over the tabs' row.
    if (GetShowSupportLinks()) {
        auto* support = new wxHyperLink(panel, wxID_ANY, LoadBrandingText(TextId::Support));
        support->SetURL(FormatBrandingAddress(TextId::SupportProductDetailsUrl, {FormatSupportDetails()}));
        linkRow = new wxBoxSizer(wxHORIZONTAL);
        linkRow->Add(support, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 7);
    }

    wxButton* upgrade = nullptr;
    // The button stays null without a quota or when the branding gives an empty upgrade address;
    // the layout below tests for that.
    if (HasQuota() && *LoadBrandingText(TextId::ProductUpgradeUrl))
        upgrade = new wxButton(panel, UpgradeButtonId, LoadBrandingText(TextId::Upgrade));
    auto* save = new wxButton(panel, wxID_SAVE, LoadBrandingText(TextId::Save));
    auto* cancel = new wxButton(panel, wxID_CANCEL, LoadBrandingText(TextId::Cancel));

    // The number of fields must match what OnTimer fills: quota, selected size, remaining space
    // and file count with a quota, otherwise selected size and file count. The widths set below
    // are proportions that hold until the first changed text makes OnTimer fit the fields.
    CreateStatusBar(HasQuota() ? 4 : 2, wxSTB_SIZEGRIP | wxFULL_REPAINT_ON_RESIZE);
    if (HasQuota()) {
        const int widths[] = {-2, -3, -3, -2};
        SetStatusWidths(4, widths);
        quotaText = new wxStaticText(panel, wxID_ANY, wxString());
        quotaGauge = new StateGauge(panel, wxID_ANY, QuotaGaugeRange, wxSize(50, 25));
        quotaGauge->SetState(GaugeState::Paused);
    } else {
        const int widths[] = {-3, -2};
        SetStatusWidths(2, widths);
    }

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    if (HasQuota()) {
        if (upgrade) {
            bottom->Add(upgrade, 0, wxLEFT, 3);
            bottom->Add(14, 14);
        } else {
            bottom->Add(3, 3);
        }
        auto* quotaColumn = new wxBoxSizer(wxVERTICAL);
        quotaColumn->Add(1, 1);
        quotaColumn->Add(quotaGauge, 1, wxEXPAND);
        quotaColumn->Add(quotaText);
        // Of the width left over by the fixed items, 17 parts in 20 go to the gauge and its text
        // and 3 parts to the gap before Save.
        bottom->Add(quotaColumn, 17, wxEXPAND | wxRIGHT, 14);
        bottom->AddStretchSpacer(3);
    } else {
        bottom->AddStretchSpacer(1);
    }
    bottom->Add(save, 0, wxRIGHT, 3);
    bottom->Add(cancel, 0, wxLEFT, 3);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(notebook, 1, wxEXPAND | wxALL, 7);
    column->Add(bottom, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
    panel->SetSizer(column);
    auto* frameSizer = new wxBoxSizer(wxHORIZONTAL);
    frameSizer->SetMinSize(550, 150);
    frameSizer->Add(panel, 1, wxEXPAND);
    SetSizer(frameSizer);
    // No smaller than the notebook's own minimum: the pages stay usable.
    SetMinClientSize(frameSizer->CalcMin());

    const wxSize size = GetConfigWindowSize();
    wxSize firstSize(650, 400);
    // The larger value counts on each axis: contents that need 700 x 380 open at 700 x 400.
    firstSize.IncTo(FittingSize(frameSizer));
    // A size stored on a larger screen, or at a smaller text size, would
    // reach out of this one.
    wxSize openingSize = size != wxDefaultSize ? size : firstSize;
    openingSize.DecToIfSpecified(ScreenRoom(this));
    SetSize(openingSize);
    // Kept as a pair: OnClose compares the client size with this one to tell whether the window
    // was resized, and if not stores openedSize again.
    openedSize = GetSize();
    openedClientSize = GetClientSize();
    const wxPoint location = GetConfigWindowLocation();
    // A negative coordinate counts as no usable position, and the window is centred.
    if (location.x >= 0 && location.y >= 0)
        Move(location);
    else
        Centre(wxBOTH);
    if (GetConfigWindowIsMaximized())
        Maximize();

    timer.Start(250);
    // Both handlers are bound before the sync starts, so its events find a receiver.
    Bind(wxEVT_STATE_SYNC_DONE, &MainFrame::OnStateSyncDone, this);
    Bind(wxEVT_EXCLUSION_FOUND, &MainFrame::OnExclusionFound, this);
    model->StartStateSync(this);
    // The wait has to come before SelectPage: changing the selection raises a page-changing event,
    // which OnPageChanging vetoes for the sets and file system pages while the model is busy.
    WaitForSync();
    SelectPage(GetConfigWindowTab());
}

wxSize MainFrame::FittingSize(wxSizer* frameSizer)
{
    // The tabs with the links beside them, and the pages, as large as the
    // present text size makes them (larger text needs more than 650 x 400).
    // A page that scrolls asks for nothing of its own: it is shown whole
    // when the screen allows, its texts wrapped at its narrowest first.
    wxSize pages;
    for (size_t index = 0; index < notebook->GetPageCount(); ++index) {
        wxWindow* page = notebook->GetPage(index);
        pages.IncTo(page->GetEffectiveMinSize());
        if (wxSizer* content = page->GetSizer(); content && wxDynamicCast(page, wxScrolledWindow)) {
            // The first CalcMin gives the narrowest width. Laying out at it lets the texts wrap,
            // and the second CalcMin then reports the height they need.
            content->SetDimension(wxPoint(), content->CalcMin());
            pages.IncTo(content->CalcMin());
        }
    }
    wxSize natural = notebook->GetBestSize();
    natural.IncTo(notebook->CalcSizeFromPage(pages));
    const wxSize least = notebook->GetMinSize();
    const int links = linkRow ? linkRow->GetMinSize().x + 7 : 0;
    // The frame sizer's minimum already contains the notebook's minimum of 300 x 200, so just the
    // excess is added. With a natural size of 620 x 350 and links taking 57, that is 620 + 57 -
    // 300 = 377 wide and 350 - 200 = 150 high.
    const wxSize more(std::max(0, natural.x + links - least.x), std::max(0, natural.y - least.y));
    wxSize fitting = ClientToWindowSize(frameSizer->CalcMin() + more);
    // Never beyond the screen.
    fitting.DecToIfSpecified(ScreenRoom(this));
    return fitting;
}

MainFrame::~MainFrame()
{
    // The timer goes first, as a tick would read the model. The frame owns model and store, but
    // services stays with the caller. The child pages still exist at this point and are destroyed
    // later by the base class, so their destructors must not use the model.
    timer.Stop();
    delete model;
    delete store;
}

bool MainFrame::MSWCommand(unsigned code, int)
{
    if (code != ShowRestorePageCommand)
        return false;
    // While a dialog is open below this window the page is left as it is, yet the command is still
    // reported as handled.
    if (!HasShownDialog(this))
        SelectPage(RestorePage);
    return true;
}

void MainFrame::SelectPage(int page)
{
    const int count = int(notebook->GetPageCount());
    // The clamp copes with a stored tab or a restore page that is not there: with five pages, 5
    // selects index 4, and -1 selects index 0.
    notebook->SetSelection(size_t(std::clamp(page, 0, count - 1)));
}

void MainFrame::OnPageKey(wxCommandEvent& event)
{
    notebook->SetSelection(size_t(event.GetId() - FirstPageKeyId));
}

void MainFrame::WaitForSync()
{
    // Yielding keeps the window painting and delivers events while the sync runs, and the short
    // sleep keeps the loop from using up the processor. This frame stays enabled during the yield,
    // so its handlers can run inside the loop; that is why OnSave turns back when the model is
    // busy.
    while (model->IsBusy()) {
        wxSafeYield(this, true);
        if (model->IsBusy())
            wxMilliSleep(10);
    }
}

void MainFrame::OnTimer(wxTimerEvent&)
{
    const Calculator::Totals totals = model->GetCalculator().GetTotals();
    // Without files the size counts as 0, and a negative total is raised to 0. OnSave applies the
    // same rule, so its quota check agrees with what is shown here.
    const std::int64_t bytes = totals.files > 0 ? std::max<std::int64_t>(totals.bytes, 0) : 0;
    wxStatusBar* bar = GetStatusBar();
    int field = 0;
    bool changed = false;
    if (HasQuota())
        changed |= SetStatusIfChanged(bar, field++, FormatBrandingText(TextId::Quota, {FormatByteSize(quota, false)}));
    if (!HasQuota())
        changed |=
            SetStatusIfChanged(bar, field++, FormatBrandingText(TextId::SelectedSize, {FormatByteSize(bytes, false)}));
    else if (quotaUsed == 0)
        changed |= SetStatusIfChanged(
            bar, field++, FormatBrandingText(TextId::SelectedSizeNothingStored, {FormatByteSize(bytes, false)}));
    else
        changed |= SetStatusIfChanged(
            bar, field++,
            FormatBrandingText(TextId::SelectedWithWhatIsStored,
                               {FormatByteSize(bytes, false), FormatByteSize(quotaUsed + bytes, false)}));
    if (HasQuota())
        changed |= SetStatusIfChanged(
            bar, field++,
            FormatBrandingText(TextId::Remaining,
                               {FormatByteSize(std::max<std::int64_t>(0, quota - quotaUsed - bytes), false)}));
    changed |= SetStatusIfChanged(
        bar, field, FormatBrandingText(TextId::FileCount, {wxString::Format("%lld", (long long)totals.files)}));
    // The widths are computed anew just when a text changed, since they follow from the texts.
    if (changed)
        FitStatusFields(bar);

    if (!HasQuota())
        return;
    wxString text;
    wxColour colour = *wxRED;
    // A quota of 0 needs its own branch, because the ratio below divides by the quota.
    if (quota == 0) {
        quotaGauge->SetValue(100);
        quotaGauge->SetState(GaugeState::Error);
        text = LoadBrandingText(TextId::NoStorageSpace);
    } else {
        const double ratio = double(quotaUsed + bytes) / double(quota);
        // With a quota of 10 GB, 4 GB stored and 2 GB selected, the ratio is 0.6: the gauge stands
        // at 600 and the text gets 60.0. With 8 GB selected the ratio is 1.2: the gauge is capped
        // at 1000 and shows the error state, while the text gets 120.0 in red. Filling the quota
        // exactly is not over the limit.
        quotaGauge->SetValue(int(std::min(ratio, 1.0) * QuotaGaugeRange));
        quotaGauge->SetState(ratio > 1 ? GaugeState::Error : GaugeState::Paused);
        if (quotaUsed + bytes > quota) {
            text = FormatBrandingText(TextId::OfYourQuotaOverLimit, {FormatPercentage(ratio)});
        } else {
            text = FormatBrandingText(TextId::OfYourQuota, {FormatPercentage(ratio)});
            colour = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
        }
    }
    quotaText->SetForegroundColour(colour);
    if (quotaText->GetLabel() != text)
        quotaText->SetLabel(text);
}

void MainFrame::OnPageChanging(wxBookCtrlEvent& event)
{
    const int from = event.GetOldSelection();
    const int to = event.GetSelection();
    const auto touchesSelection = [](int page) { return page == wxNOT_FOUND || page == SetsPage || page == FilesystemPage; };
    // A switch from or to a page that shows the selection is refused while a sync runs. Switches
    // among the other pages go ahead.
    if ((touchesSelection(from) || touchesSelection(to)) && model->IsBusy()) {
        event.Veto();
        return;
    }
    // Edits on the file system page reach the sets page through a sync started on leaving.
    // filesSeen remembers the count handled so far: going from 3 to 5 changes starts a sync, and
    // leaving again at 5 does not.
    if (from == FilesystemPage && filesystemPanel->GetChangeCount() > filesSeen) {
        model->StartStateSync(this);
        filesSeen = filesystemPanel->GetChangeCount();
    }
}

void MainFrame::OnPageChanged(wxBookCtrlEvent& event)
{
    switch (event.GetSelection()) {
    case SetsPage:
        setsPanel->GetSetList()->RefreshRowCount();
        break;
    case FilesystemPage:
        // The other direction is taken up when the file system page appears: its check states are
        // refreshed if the sets page has counted changes since the last time, otherwise just the
        // tooltips are updated.
        if (setsPanel->GetChangeCount() > setsSeen) {
            filesystemPanel->RefreshSelectionState();
            setsSeen = setsPanel->GetChangeCount();
        } else {
            filesystemPanel->UpdateTooltips();
        }
        break;
    default:
        break;
    }
}

void MainFrame::OnStateSyncDone(wxStateSyncDoneEvent&)
{
    // Leaving the file system page for the sets page starts a sync whose end is reported here,
    // when the lists to redraw are in view. On other pages there is nothing to do.
    if (notebook->GetSelection() != SetsPage)
        return;
    FileList* files = setsPanel->GetFileList();
    // An empty list would give the range 0 to -1, hence the test.
    if (files->GetItemCount() > 0)
        files->RefreshItems(0, files->GetItemCount() - 1);
    setsPanel->GetSetList()->Reload();
    setsPanel->GetSetList()->RefreshRowCount();
}

void MainFrame::OnExclusionFound(wxExclusionFoundEvent& event)
{
    if (notebook->GetSelection() == SetsPage) {
        setsPanel->GetSetList()->OnExclusionFound(event.GetPath());
    } else if (notebook->GetSelection() == FilesystemPage) {
        ShellTree* tree = filesystemPanel->GetTree();
        // The sets list is handed the path found, whereas the tree is refreshed from its root.
        tree->RefreshCheckStates(tree->GetRootItem());
    }
}

void MainFrame::OnUpgrade(wxCommandEvent& event)
{
    if (event.GetId() == UpgradeButtonId)
        LaunchURL(LoadBrandingText(TextId::ProductUpgradeUrl));
}

void MainFrame::OnSave(wxCommandEvent& event)
{
    // True when OnClose is the caller. A cancelled save then has to be reported back: the flag is
    // cleared, so a later close asks again, and the event's int becomes 1, which OnClose reads.
    // After a press of the Save button a cancelled save just returns and the window stays open.
    const bool wasClosing = closing;
    const auto cancelled = [&] {
        if (wasClosing) {
            closing = false;
            event.SetInt(1);
        }
    };
    if (model->IsBusy()) {
        cancelled();
        return;
    }
    // Edits on this page are normally synced on leaving it, which has not happened if Save is
    // pressed while it is shown. The sync is therefore run now and waited for, before the totals
    // are read.
    if (notebook->GetSelection() == FilesystemPage) {
        model->StartStateSync(nullptr);
        WaitForSync();
    }
    if (HasQuota()) {
        ChurnWait wait(this, *model, quota);
        if (GetPrompter().ShowModal(wait) == wxID_CANCEL) {
            cancelled();
            return;
        }
    }
    const Calculator::Totals totals = model->GetCalculator().GetTotals();
    const std::int64_t bytes = totals.files > 0 ? std::max<std::int64_t>(totals.bytes, 0) : 0;
    // This question and the next come before the first write, so choosing Cancel leaves all
    // settings as they were. Cancel is also the default button in both.
    if (totals.files == 0 &&
        ShowMessage(this,
                    WrapText(this,
                             FormatBrandingText(TextId::NoFilesAreSelected, {LoadBrandingText(TextId::ProductName)}),
                             WrapWidth),
                    LoadBrandingText(TextId::NothingSelected), wxOK | wxCANCEL | wxCANCEL_DEFAULT) == wxID_CANCEL) {
        cancelled();
        return;
    }
    if (HasQuota() && quotaUsed + bytes > quota &&
        ShowMessage(this, WrapText(this, LoadBrandingText(TextId::SelectedFilesDoNotFitIntoYour), WrapWidth),
                    LoadBrandingText(TextId::SaveOverQuota),
                    wxOK | wxCANCEL | wxICON_WARNING | wxCANCEL_DEFAULT) == wxID_CANCEL) {
        cancelled();
        return;
    }

    // The graylisted folders were reset in the selection when the option changed.
    const bool graylistChanged = optionsPanel->Save();
    schedulePanel->Save();
    services.GetShareList().Save(SenderTo(services));
    if (graylistChanged || filesystemPanel->GetChangeCount() > 0 || setsPanel->GetChangeCount() > 0) {
        if (!model->Save())
            ShowMessage(this,
                        WrapText(this,
                                 FormatBrandingText(TextId::CouldNotSaveBackupSelection,
                                                    {LoadBrandingText(TextId::ProductName)}),
                                 WrapWidth),
                        LoadBrandingText(TextId::SavingFailed), wxOK);
        // These marks are set when the selection was due for saving; a change to the schedule
        // alone leaves them as they are.
        SetFsScan(true);
        SetSetScan(true);
        SetLocalConfigMTime(wxDateTime::Now());
        if (services.IsBackupRunning())
            ShowMessage(this,
                        WrapText(this,
                                 FormatBrandingText(TextId::BackupIsRunning, {LoadBrandingText(TextId::ProductName)}),
                                 WrapWidth),
                        LoadBrandingText(TextId::BackupRunning), wxOK);
    }
    // The change counters still show unsaved changes here, so closing is set to keep OnClose from
    // asking about them. When OnClose is the caller the window is already closing, and a second
    // Close would start the handler again.
    if (!wasClosing) {
        closing = true;
        Close();
    }
}

void MainFrame::OnCancel(wxCommandEvent&)
{
    // With the flag set OnClose asks nothing, so Cancel drops unsaved changes without a question.
    closing = true;
    Close();
}

void MainFrame::OnClose(wxCloseEvent& event)
{
    // Position, size and tab are stored before the question, so they are kept even if the close is
    // then refused.
    SetConfigWindowLocation(GetPosition());
    // A window manager that reports its frame only once the window is shown
    // makes the toolkit keep the client area and grow the window around it:
    // stored as the window then is, the size would grow at every start.
    SetConfigWindowSize(GetClientSize() == openedClientSize ? openedSize : GetSize());
    SetConfigWindowIsMaximized(IsMaximized());
    SetConfigWindowTab(notebook->GetSelection());
    const bool unsaved = setsPanel->GetChangeCount() > 0 || filesystemPanel->GetChangeCount() > 0 ||
                         optionsPanel->IsModified() || schedulePanel->IsModified();
    if (!closing && unsaved) {
        switch (ShowMessage(this, LoadBrandingText(TextId::SaveYourChangesBeforeClosing),
                            LoadBrandingText(TextId::UnsavedChanges), wxYES_NO | wxCANCEL)) {
        case wxID_CANCEL:
            // A close that cannot be refused goes on without saving.
            if (event.CanVeto()) {
                event.Veto();
                return;
            }
            break;
        case wxID_YES: {
            // Set before OnSave is called, so that it reports a refusal through the event and
            // leaves the closing to this handler.
            closing = true;
            wxCommandEvent save(wxEVT_BUTTON, wxID_SAVE);
            save.SetInt(0);
            OnSave(save);
            // An int of 1 means the save was cancelled. The window then stays open if the close
            // may be refused; otherwise closing goes on.
            if (save.GetInt() == 1 && event.CanVeto()) {
                event.Veto();
                return;
            }
            break;
        }
        default:
            break;
        }
    }
    // Destroy puts off the deletion of a top-level window until later, so the timer is stopped at
    // once to prevent a tick in between.
    timer.Stop();
    Destroy();
}

void MainFrame::OnSize(wxSizeEvent& event)
{
    // The row of links belongs to no other sizer and is placed by hand, 7 pixels from the top and
    // right edges: in a client width of 650 a row 60 wide starts at 650 - 60 - 7 = 583. The old
    // place is marked for repainting before the move.
    if (linkRow) {
        const wxSize minimum = linkRow->GetMinSize();
        RefreshRect(wxRect(linkRow->GetPosition(), minimum), true);
        const int x = GetClientSize().GetWidth() - minimum.GetWidth() - 7;
        linkRow->SetDimension(wxPoint(x, 7), minimum);
    }
    // Skipping lets the frame lay out its own sizer.
    event.Skip();
}

bool HasShownDialog(wxWindow* window)
{
    // The search goes through all levels, so a dialog opened over a page or over another dialog is
    // found too. A hidden dialog does not count itself, but its children are still searched.
    for (wxWindow* child : window->GetChildren()) {
        if (wxDynamicCast(child, wxDialog) && child->IsShown())
            return true;
        if (HasShownDialog(child))
            return true;
    }
    return false;
}
