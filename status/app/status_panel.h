// The content of the status window: what the service does (its own copy
// of the service's progress, fed by the pipe events the window hands on),
// the summary of the history with its alerts, the tray icon it owns, and
// the buttons, check box and slider through which the user starts and
// stops backups, restores, opens the configuration, the history and the
// site. A 250 ms tick keeps the rates and the texts current while the
// program runs.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "client/history/data_folder_access.h"
#include "runtime/pipe/status_model.h"
#include "status/app/status_display.h"

#include <wx/panel.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class StatusFrame;
class TrayIcon;
class UpdateDialog;
class UpdatePipeMessage;
class wxButton;
class wxCheckBox;
class wxGauge;
class wxHyperLink;
class wxLoginTokenResultEvent;
class wxPipeClientThread;
class wxPipeMessageEvent;
class wxScrollEvent;
class wxServiceConnectionEvent;
class wxSlider;
class wxStatePipeMessageEvent;
class wxStaticText;
class wxUpdatePipeMessageEvent;
class wxWrappingSizer;

// What the panel needs of its surroundings besides the pipe: the history
// window, whether the history is closed to this user, the clock the tick's
// service starts are timed on, the start of the stopped service, the key
// client updates are checked against and the start of a checked update
// (the update's Windows path; the command for the log).
struct StatusPanelServices {
    std::function<void()> showHistoryWindow;
    std::function<bool()> isHistoryClosed = IsDataFolderClosed;
    std::function<std::chrono::steady_clock::time_point()> clock = std::chrono::steady_clock::now;
    std::function<void()> startServiceIfStopped;
    wxString updateKeyPath;
    std::function<bool(const wxString& update, const wxString& command)> runUpdate;
};

class StatusPanel : public wxPanel {
public:
    static constexpr int StartStopButtonId = 100;
    static constexpr int ConfigurationButtonId = 101;
    static constexpr int HideButtonId = 102;
    static constexpr int NotifyCheckBoxId = 103;
    static constexpr int RefreshTimerId = 104;
    static constexpr int RestoreButtonId = 105;
    static constexpr int HistoryButtonId = 106;
    static constexpr int TimeLineId = 109;
    static constexpr int SiteButtonId = 110;

    StatusPanel(StatusFrame* parent, wxPipeClientThread& pipeThread, StatusPanelServices services);
    ~StatusPanel() override;

    TrayIcon& GetTrayIcon() { return *trayIcon; }
    const StatusDisplay& GetDisplay() const { return display; }

    void OnPipeMessage(wxPipeMessageEvent& event);
    void OnStatePipeMessage(wxStatePipeMessageEvent& event);
    void OnUpdatePipeMessage(wxUpdatePipeMessageEvent& event);
    void OnServiceConnection(wxServiceConnectionEvent& event);
    void OnLoginTokenResult(wxLoginTokenResultEvent& event);

    // One tick, as the timer gives it.
    void Tick();
    // Reads the history's newest backups and raises the alerts they call for.
    void SummarizeHistory();
    // How the latest restore went, from state.dat, into the state.
    void ReadRestoreOutcome();
    // Sets the controls from the panel's state.
    void RefreshDisplay();

private:
    void CreateControls();
    void LoadTips();
    void ChooseTip();
    void ShowStartBalloon();
    void ShowFailureBalloon(std::int32_t result);
    bool IsWindowAway() const;
    void ApplyDisplay(const StatusDisplay& shown);
    void ShowAlert(int kind, bool& shown, bool& open);
    void OfferUpdate(const UpdatePipeMessage& update);
    void RunUpdate(const wxString& command);

    void OnStartStop(wxCommandEvent& event);
    void OnConfiguration(wxCommandEvent& event);
    void OnHide(wxCommandEvent& event);
    void OnNotify(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnRestore(wxCommandEvent& event);
    void OnHistory(wxCommandEvent& event);
    void OnSite(wxCommandEvent& event);
    void OnSpeed(wxScrollEvent& event);

    StatusFrame& statusWindow;
    wxPipeClientThread& pipeThread;
    StatusPanelServices services;

    std::vector<std::pair<wxString, unsigned>> tips;
    unsigned tipWeights = 0;
    std::unique_ptr<TrayIcon> trayIcon;
    wxTimer timer;
    wxWrappingSizer* titleSizer = nullptr;
    wxWrappingSizer* descriptionSizer = nullptr;
    wxWrappingSizer* timeLineSizer = nullptr;
    wxWrappingSizer* linkSizer = nullptr;
    wxSizer* mainColumn = nullptr;
    wxSizer* speedRow = nullptr;
    wxSlider* speed = nullptr;
    wxStaticText* speedLess = nullptr;
    wxStaticText* speedMore = nullptr;
    wxGauge* preparationGauge = nullptr;
    wxGauge* sendingGauge = nullptr;
    wxStaticText* preparationRate = nullptr;
    wxStaticText* preparationPercentage = nullptr;
    wxStaticText* preparationFile = nullptr;
    wxStaticText* sendingRate = nullptr;
    wxStaticText* sendingPercentage = nullptr;
    wxStaticText* sendingFile = nullptr;
    wxButton* startStop = nullptr;
    wxButton* restore = nullptr;
    wxButton* site = nullptr;
    wxCheckBox* notify = nullptr;
    wxHyperLink* errorLink = nullptr;

    StatusModel model;
    StatusPanelState state;
    StatusDisplay display;
    std::chrono::steady_clock::time_point lastConnectionChange;
    int summaries = 0;
    bool quotaAlertShown = false;
    bool quotaAlertOpen = false;
    bool overdueAlertShown = false;
    bool overdueAlertOpen = false;
    std::uint64_t ticks = 0;
    bool updateStarted = false;
    UpdateDialog* updateDialog = nullptr;
    // A newer announcement that came while the dialog was open.
    std::unique_ptr<UpdatePipeMessage> pendingUpdate;
};
