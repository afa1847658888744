// The configuration utility's main window: a notebook with the pages of
// backup sets, file system, schedule, options, history and (when the
// backed-up files can be browsed) restores; Save and Cancel; a status bar
// with the size of the selection and, when the account has a quota, the
// quota, what remains of it and a gauge; and a support link at the top
// right. It owns the configuration store and the selection model the
// splash screen hands it, keeps the pages' views in step with the model,
// saves everything on Save, asks about unsaved changes on close, and
// remembers its place, size and page; the first time it opens centred, as
// large as its pages need at the present text size. Alt and a page's letter
// select the page.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/frame.h>
#include <wx/timer.h>

#include <cstdint>

class ConfigurationStore;
class FilesystemPanel;
class HistoryPanel;
class OptionsPanel;
class SchedulePanel;
class SelectedFiles;
class SetsPanel;
class StateGauge;
class UtilityServices;
class wxBookCtrlEvent;
class wxExclusionFoundEvent;
class wxNotebook;
class wxStaticText;
class wxStateSyncDoneEvent;

// The command a second start with "/restore" sends: show the restore page.
constexpr unsigned ShowRestorePageCommand = 24;
constexpr int RestorePage = 5;

class MainFrame : public wxFrame {
public:
    // Takes ownership of store and model; services outlives the window.
    MainFrame(UtilityServices& services, ConfigurationStore* store, SelectedFiles* model);
    ~MainFrame() override;

    // A command from a second start of the utility: code 24 selects the
    // restore page unless a dialog of this window is shown, and is taken
    // (true); any other code is not (false). Without a restore page the
    // history page is the closest there is.
    bool MSWCommand(unsigned code, int id);

    wxNotebook* GetNotebook() const { return notebook; }
    SetsPanel* GetSetsPanel() const { return setsPanel; }
    FilesystemPanel* GetFilesystemPanel() const { return filesystemPanel; }
    // Null without a quota.
    StateGauge* GetQuotaGauge() const { return quotaGauge; }
    wxStaticText* GetQuotaText() const { return quotaText; }

private:
    bool HasQuota() const { return quota >= 0; }
    // The window's size for its pages' natural size, the links beside the tabs.
    wxSize FittingSize(wxSizer* frameSizer);
    // The page, or the last one when there are fewer.
    void SelectPage(int page);
    // Runs pending events until the selection model's synchronisation is over.
    void WaitForSync();

    void OnTimer(wxTimerEvent& event);
    void OnPageChanging(wxBookCtrlEvent& event);
    void OnPageChanged(wxBookCtrlEvent& event);
    void OnStateSyncDone(wxStateSyncDoneEvent& event);
    void OnExclusionFound(wxExclusionFoundEvent& event);
    void OnPageKey(wxCommandEvent& event);
    void OnUpgrade(wxCommandEvent& event);
    // Also called by OnClose; sets the event's integer to 1 when a save
    // asked for by a close is cancelled.
    void OnSave(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnSize(wxSizeEvent& event);

    UtilityServices& services;
    wxTimer timer;
    // Set when the window is about to close without further questions.
    bool closing = false;
    ConfigurationStore* store;
    SelectedFiles* model;
    // -1 (any negative value): no quota applies.
    std::int64_t quota;
    std::int64_t quotaUsed;
    wxSizer* linkRow = nullptr;
    wxNotebook* notebook = nullptr;
    SetsPanel* setsPanel = nullptr;
    FilesystemPanel* filesystemPanel = nullptr;
    SchedulePanel* schedulePanel = nullptr;
    OptionsPanel* optionsPanel = nullptr;
    HistoryPanel* historyPanel = nullptr;
    StateGauge* quotaGauge = nullptr;
    wxStaticText* quotaText = nullptr;
    // The size the window opened with, and its client area then.
    wxSize openedSize;
    wxSize openedClientSize;
    // The pages' change counters when last acted upon.
    int filesSeen = 0;
    int setsSeen = 0;

    wxDECLARE_EVENT_TABLE();
};

// True when a child of window, or a descendant of one, is a shown dialog.
bool HasShownDialog(wxWindow* window);
