/*
 * Drives the status window from two sources: pipe events, which update the model and the panel's
 * state, and a timer tick every 250 ms, which renews the rates, some settings and the history
 * summary. Ticks and the start, stop, state and connection events end in RefreshDisplay, which
 * takes a snapshot of the model, has ComposeStatusDisplay turn the state into texts and flags, and
 * applies them to the controls. Buttons and the slider queue commands for the pipe thread or call
 * services and helpers. Modal alerts and dialogs run nested event loops, so handlers can be
 * entered again while one is open.
 */
#include "status/app/status_panel.h"

#include "client/desktop/prompter.h"
#include "client/pipe/pipe_events.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "client/restore/restore_outcome_text.h"
#include "client/settings/cache_accessors.h"
#include "client/settings/option_accessors.h"
#include "client/text/duration_formatting.h"
#include "client/text/status_texts.h"
#include "conf/app/hyper_link.h"
#include "conf/app/wrapping_sizer.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "runtime/pipe/pipe_message_codes.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/state_keys.h"
#include "status/app/status_settings.h"
#include "status/app/alert_box.h"
#include "status/app/history_summary.h"
#include "status/app/restore_ways.h"
#include "status/app/status_frame.h"
#include "status/app/transfer_rates.h"
#include "status/app/tavro_status.h"
#include "status/app/tray_icon.h"
#include "status/app/update_command.h"
#include "status/app/update_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

constexpr int Border = 7;
// Tick's moduli depend on this length: 4 ticks make a second, 50 make 12.5 s and 240 make a
// minute.
constexpr int TickMilliseconds = 250;
// The first start of a stopped service comes 15 s after the program's,
// later ones every 5 minutes while the pipe stays closed.
constexpr auto ServiceStartInterval = 5min;
constexpr auto FirstServiceStart = 15s;
constexpr int RateSeconds = 5;
constexpr int MinuteRateSeconds = 60;
constexpr unsigned DefaultTipWeight = 100;
constexpr std::int64_t LongInitialBackup = 7200;

wxString WithProduct(unsigned id)
{
    return FormatBrandingText(id, {LoadBrandingText(TextId::ProductName)});
}

// Sets a label only when it changes: every set repaints.
void SetText(wxStaticText* text, const wxString& label)
{
    if (text->GetLabel() != label)
        text->SetLabel(label);
}

void SetWrapped(wxWrappingSizer* sizer, const wxString& label)
{
    if (sizer->GetFullLabel() != label)
        sizer->SetLabel(label);
}

void SetGauge(wxGauge* gauge, int value)
{
    if (gauge->GetValue() != value)
        gauge->SetValue(value);
}

} // namespace

StatusPanel::StatusPanel(StatusFrame* parent, wxPipeClientThread& pipeThread, StatusPanelServices services)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "panel"),
      statusWindow(*parent),
      pipeThread(pipeThread),
      services(std::move(services)),
      timer(this, RefreshTimerId)
{
    LoadTips();
    CreateControls();
    Bind(wxEVT_BUTTON, &StatusPanel::OnStartStop, this, StartStopButtonId);
    Bind(wxEVT_BUTTON, &StatusPanel::OnConfiguration, this, ConfigurationButtonId);
    Bind(wxEVT_BUTTON, &StatusPanel::OnHide, this, HideButtonId);
    Bind(wxEVT_CHECKBOX, &StatusPanel::OnNotify, this, NotifyCheckBoxId);
    Bind(wxEVT_TIMER, &StatusPanel::OnTimer, this, RefreshTimerId);
    Bind(wxEVT_BUTTON, &StatusPanel::OnRestore, this, RestoreButtonId);
    Bind(wxEVT_BUTTON, &StatusPanel::OnHistory, this, HistoryButtonId);
    Bind(wxEVT_BUTTON, &StatusPanel::OnSite, this, SiteButtonId);
    // Dragging, keys and clicks arrive as different scroll types, so the whole set is bound;
    // THUMBTRACK sends the value while the thumb is still moving.
    for (const auto& type : {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
                             wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK,
                             wxEVT_SCROLL_THUMBRELEASE, wxEVT_SCROLL_CHANGED})
        speed->Bind(type, &StatusPanel::OnSpeed, this);

    // Needed before the first Tick, whose ApplyDisplay reads and sets the icon's state and
    // tooltip.
    trayIcon = std::make_unique<TrayIcon>(*parent, pipeThread);
    timer.Start(TickMilliseconds);
    SummarizeHistory();
    notify->SetValue(GetNotify());
    notify->Enable(!IsNotifyForced());
    // Sets the last change back by 5 min - 15 s = 4 min 45 s, so Tick finds the 5 minutes over 15
    // s from now. The this-> is needed because the parameter of the same name has been moved from.
    lastConnectionChange = this->services.clock() - (ServiceStartInterval - FirstServiceStart);
    Tick();
}

StatusPanel::~StatusPanel()
{
    timer.Stop();
}

void StatusPanel::CreateControls()
{
    wxFont bold = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    bold.SetFractionalPointSize(bold.GetFractionalPointSize() * 1.5);
    wxFont small = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    small.SetFractionalPointSize(small.GetFractionalPointSize() * 0.9);

    startStop = new wxButton(this, StartStopButtonId, LoadBrandingText(TextId::BackUpNow));
    startStop->Disable();
    auto* configuration = new wxButton(this, ConfigurationButtonId, LoadBrandingText(TextId::Configure));
    auto* history = new wxButton(this, HistoryButtonId, LoadBrandingText(TextId::HistoryButton));
    restore = new wxButton(this, RestoreButtonId, LoadBrandingText(TextId::Restore));
    site = new wxButton(this, SiteButtonId, LoadBrandingText(TextId::WebSite));
    auto* hide = new wxButton(this, HideButtonId, LoadBrandingText(TextId::Hide));
    notify = new wxCheckBox(this, NotifyCheckBoxId, LoadBrandingText(TextId::ShowThisWindowWhenBackupEnds));
    // The column is at least 300 wide, and as wide as the label needs: a
    // check box cuts its label rather than shortening it.
    notify->SetMinSize(wxSize(std::max(300, notify->GetBestSize().x), -1));
    preparationGauge = new wxGauge(this, wxID_ANY, StatusDisplay::GaugeRange, wxDefaultPosition, wxDefaultSize,
                                   wxGA_HORIZONTAL | wxGA_SMOOTH);
    sendingGauge = new wxGauge(this, wxID_ANY, StatusDisplay::GaugeRange, wxDefaultPosition, wxDefaultSize,
                               wxGA_HORIZONTAL | wxGA_SMOOTH);
    preparationGauge->SetMinSize(wxSize(300, -1));
    sendingGauge->SetMinSize(wxSize(300, -1));
    speed = new wxSlider(this, wxID_ANY, 5, 5, 100, wxDefaultPosition, wxSize(100, -1), wxSL_HORIZONTAL);
    speedLess = new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::Less));
    speedMore = new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::More));

    auto* title = new wxStaticText(
        this, wxID_ANY,
        FormatBrandingText(TextId::CannotReachItsBackupService, {LoadBrandingText(TextId::ProductName)}));
    title->SetFont(bold);
    auto* description = new wxStaticText(this, wxID_ANY, wxString());
    auto* timeLine = new wxStaticText(this, TimeLineId, wxString());
    errorLink = new wxHyperLink(this, wxID_ANY, " ");
    // Title, description and time line are reached later through these sizers, which is why their
    // text controls stay local variables; the panel owns them as their parent.
    titleSizer = new wxWrappingSizer(title, wxEXPAND);
    descriptionSizer = new wxWrappingSizer(description, wxEXPAND);
    timeLineSizer = new wxWrappingSizer(timeLine, wxEXPAND);
    linkSizer = new wxWrappingSizer(errorLink, wxEXPAND);
    titleSizer->SetLabel(title->GetLabel());
    // The link below the time line is painted anew with it.
    timeLine->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
        errorLink->Refresh(true);
        event.Skip();
    });

    const auto progressText = [&](long style) {
        auto* text = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, style);
        text->SetFont(small);
        return text;
    };
    // A long path loses its middle, keeping its start and end in sight; the minimum width reserves
    // room before any name is known.
    preparationFile = progressText(wxST_ELLIPSIZE_MIDDLE);
    preparationFile->SetMinSize(wxSize(300, -1));
    preparationPercentage = progressText(0);
    // Without wxST_NO_AUTORESIZE the control would shrink to its text at a new label, and the
    // right alignment would have no spare width to work in.
    preparationRate = progressText(wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    sendingFile = progressText(wxST_ELLIPSIZE_MIDDLE);
    sendingFile->SetMinSize(wxSize(300, -1));
    sendingPercentage = progressText(0);
    sendingRate = progressText(wxALIGN_RIGHT | wxST_NO_AUTORESIZE);

    const auto progressRow = [](wxStaticText* percentage, wxStaticText* rate) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(percentage, 1);
        row->Add(rate, 1);
        return row;
    };
    mainColumn = new wxBoxSizer(wxVERTICAL);
    mainColumn->Add(titleSizer, 0, wxEXPAND);
    mainColumn->AddStretchSpacer();
    mainColumn->Add(descriptionSizer, 0, wxEXPAND | wxTOP, Border);
    mainColumn->Add(timeLineSizer, 0, wxEXPAND);
    mainColumn->Add(linkSizer, 0, wxEXPAND);
    mainColumn->Add(preparationFile, 0, wxEXPAND);
    mainColumn->Add(progressRow(preparationPercentage, preparationRate), 0, wxEXPAND);
    mainColumn->Add(preparationGauge, 0, wxEXPAND | wxBOTTOM, Border);
    mainColumn->AddStretchSpacer();
    mainColumn->Add(sendingFile, 0, wxEXPAND);
    mainColumn->Add(progressRow(sendingPercentage, sendingRate), 0, wxEXPAND);
    mainColumn->Add(sendingGauge, 0, wxEXPAND | wxBOTTOM, Border);
    mainColumn->AddStretchSpacer();
    speedRow = new wxBoxSizer(wxHORIZONTAL);
    speedRow->Add(speedLess, 0, wxALIGN_CENTER_VERTICAL);
    speedRow->Add(speed, 0, wxALIGN_CENTER_VERTICAL);
    speedRow->Add(speedMore, 0, wxALIGN_CENTER_VERTICAL);
    mainColumn->Add(speedRow, 0, wxALIGN_CENTER_HORIZONTAL);
    mainColumn->AddStretchSpacer();
    mainColumn->Add(notify);

    auto* buttons = new wxBoxSizer(wxVERTICAL);
    buttons->Add(startStop, 0, wxEXPAND);
    for (wxButton* button : {configuration, history, restore, site})
        buttons->Add(button, 0, wxEXPAND | wxTOP, Border);
    buttons->AddStretchSpacer();
    buttons->Add(hide, 0, wxEXPAND);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(mainColumn, 1, wxEXPAND | wxALL, Border);
    top->Add(buttons, 0, wxEXPAND | wxALL, Border);
    SetSizer(top);
    // Sizers skip hidden windows, so the link takes no room in the first size; ApplyDisplay lets
    // the window grow when an error shows it.
    errorLink->Hide();
    top->SetSizeHints(this);
}

// Reads tips from text id 1900 upwards until the first empty text, so a gap in the ids ends the
// list. Tip n may have a weight in resource 6900 + n: text 1902 looks at 6902. Without a 4-byte
// resource there it weighs 100.
void StatusPanel::LoadTips()
{
    for (unsigned id = 1900;; ++id) {
        const wxString text = LoadBrandingText(id);
        if (text.empty())
            break;
        unsigned weight = DefaultTipWeight;
        const void* data = nullptr;
        DWORD size = 0;
        if (LoadBrandingResource(53, 6900 + (id - 1900), &data, &size) && size == 4) {
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            // Joined byte by byte, lowest first, so neither alignment nor the machine's byte order
            // matters: 2C 01 00 00 gives 44 + 1 * 256 = 300.
            weight = unsigned(bytes[0]) | unsigned(bytes[1]) << 8 | unsigned(bytes[2]) << 16 | unsigned(bytes[3]) << 24;
        }
        tips.emplace_back(text, weight);
        tipWeights += weight;
    }
    // front() below needs an entry. The placeholder's weight is not added to tipWeights, so
    // ChooseTip returns early and leaves it in place.
    if (tips.empty())
        tips.emplace_back(wxString(), DefaultTipWeight);
    state.tip = tips.front().first;
}

void StatusPanel::ChooseTip()
{
    // Without texts (a weight sum of 0) the empty tip stays: nothing to draw.
    if (tipWeights == 0)
        return;
    // Draws in proportion to the weights. With weights 100 and 300 the draw lies in 0 to 399: 0 to
    // 99 takes the first tip, 100 to 399 the second. A tip of weight 0 adds nothing to the sum and
    // is not drawn.
    const unsigned drawn = unsigned(std::rand()) % tipWeights;
    unsigned sum = 0;
    for (const auto& [text, weight] : tips) {
        sum += weight;
        if (sum > drawn) {
            state.tip = text;
            return;
        }
    }
}

bool StatusPanel::IsWindowAway() const
{
    return !statusWindow.IsShown() || statusWindow.IsIconized();
}

// A summary without a success or failure makes this the first backup, which gets its own title and
// a duration. A negative estimate gives the text without a figure.
void StatusPanel::ShowStartBalloon()
{
    if (!state.summary.lastCounting.IsValid()) {
        const std::int64_t estimate = GetInitialBackupEstimate();
        wxString text = estimate < 0 ? wxString(LoadBrandingText(TextId::FirstBackupMayTakeLongTime))
                                     : FormatBrandingText(TextId::FirstBackupTakesAbout,
                                                          {FormatEstimatedDuration(std::uint32_t(estimate))});
        // A missing estimate is treated like a long one: -1 and 10800 add this sentence, 3600 and
        // exactly 7200 do not.
        if (estimate < 0 || estimate > LongInitialBackup)
            text += "\r\n" + WithProduct(TextId::YouCanKeepWorkingWhileBacks);
        trayIcon->ShowBalloon(text, WithProduct(TextId::MakesItsFirstBackup), true);
        return;
    }
    trayIcon->ShowBalloon(WithProduct(TextId::BacksUpYourChangedFiles), WithProduct(TextId::IsBackingUp), true);
}

void StatusPanel::ShowFailureBalloon(std::int32_t result)
{
    // An empty balloon would only close the one shown.
    wxString text = GetStatusDescription(result);
    if (text.empty())
        text = GetStatusText(result);
    trayIcon->ShowBalloon(text, WithProduct(TextId::CouldNotBackUpEverything), false);
}

void StatusPanel::OnPipeMessage(wxPipeMessageEvent& event)
{
    const PipeMessage* message = event.GetMessage();
    if (!message)
        return;
    // Holds for the latest message alone: a later message clears it, and SendProgress with a
    // negative value64 sets it again.
    state.sendTakenBack = false;
    model.Apply(*message);
    const auto code = PipeMessageCode(message->code);
    switch (code) {
    case PipeMessageCode::BackupStart:
        ChooseTip();
        // Hiding comes first: with value 1 the window ends up shown whatever value2 says, and
        // otherwise a window hidden here already counts as away for the balloon.
        if (message->value2 == 2 || message->value2 == 3)
            statusWindow.HideWindow();
        if (message->value == 1)
            statusWindow.ShowWindow();
        else if (IsWindowAway() && message->value != -1 && GetProgress())
            ShowStartBalloon();
        // The rates of the run before say nothing of this one.
        state.rates = StatusRates();
        break;
    case PipeMessageCode::RestoreStart:
        break;
    case PipeMessageCode::BackupStop: {
        const bool away = IsWindowAway();
        // With the window in view the balloon of the start is no longer needed; an empty one
        // closes it.
        if (!away && GetProgress())
            trayIcon->ShowBalloon(wxString(), wxString(), false);
        // Arms both alerts again, so that each can appear once more after this backup.
        quotaAlertShown = overdueAlertShown = false;
        // A success clears the error of the run before it.
        state.result = message->value;
        SummarizeHistory();
        // A failure must reach a user whose window is hidden: the balloon
        // of the start would be all he saw.
        if (IsFailedResult(message->value) && away)
            ShowFailureBalloon(message->value);
        // A run stopped by the user is neither 0 nor a failed result, so it does not bring up the
        // window.
        if ((message->value == 0 || IsFailedResult(message->value)) && GetNotify())
            statusWindow.ShowWindow();
        break;
    }
    case PipeMessageCode::RestoreStop:
        state.restoreResult = message->value;
        ReadRestoreOutcome();
        break;
    case PipeMessageCode::SendProgress:
        if (message->value64 < 0)
            state.sendTakenBack = true;
        // Progress is not drawn here: the next tick, about 250 ms later at most, shows it, however
        // many of these messages arrive.
        return;
    default:
        return;
    }
    // Reached by the start and stop codes of backup and restore: the service has answered, so the
    // button need not wait any longer.
    state.commandPending = false;
    notify->SetValue(GetNotify());
    RefreshDisplay();
}

void StatusPanel::OnStatePipeMessage(wxStatePipeMessageEvent& event)
{
    const StatePipeMessage* snapshot = event.GetMessage();
    if (!snapshot)
        return;
    // state.model is still the snapshot taken before this message, so together with the new flags
    // it tells whether a backup has ended in between.
    const bool wasRunning = (state.model.flags & StatusFlag::BackupRunning) != 0;
    model.ApplyStateMessage(*snapshot);
    const bool backup = (snapshot->flags & StatusFlag::BackupRunning) != 0;
    if (backup && IsWindowAway() && GetProgress())
        trayIcon->ShowBalloon(WithProduct(TextId::BacksUpYourChangedFiles), WithProduct(TextId::IsBackingUp), true);
    // The end was learned from a state message instead of BackupStop, so the alerts are armed and
    // the pending command is cleared here too; otherwise a requested stop would go on waiting for
    // its answer.
    if (!backup && wasRunning) {
        quotaAlertShown = overdueAlertShown = false;
        state.commandPending = false;
    }
    notify->SetValue(GetNotify());
    SummarizeHistory();
    RefreshDisplay();
}

void StatusPanel::OnServiceConnection(wxServiceConnectionEvent& event)
{
    // Also restarts the wait for a service start: after a lost connection Tick tries no sooner
    // than 5 minutes later.
    lastConnectionChange = services.clock();
    model.Reset();
    if (event.GetDisconnected() == 0) {
        state.connected = true;
        state.result = 0;
        state.commandPending = false;
        state.restoreResult = 0;
        startStop->SetLabel(LoadBrandingText(TextId::BackUpNow));
    } else if (event.GetDisconnected() == 1) {
        state.connected = false;
        // The lost connection is kept as a result, in the same field as the outcome of a backup; a
        // new connection sets it back to 0.
        state.result = ResultCode::LoginServiceUnreachable;
        startStop->SetLabel(LoadBrandingText(TextId::BackUpNow));
    }
    SummarizeHistory();
    RefreshDisplay();
}

void StatusPanel::OnTimer(wxTimerEvent&)
{
    Tick();
}

void StatusPanel::Tick()
{
    const auto now = services.clock();
    // While the pipe stays closed, an attempt moves lastConnectionChange on, which spaces the
    // attempts 5 minutes apart.
    if (!state.connected && now - lastConnectionChange >= ServiceStartInterval) {
        if (services.startServiceIfStopped)
            services.startServiceIfStopped();
        lastConnectionChange = now;
    }
    state.suspended = GetSuspend();
    if (ticks % 50 == 0)
        notify->SetValue(GetNotify());
    // Comes round after 240 * 250 ms = 60 s, because the newest backup grows older without any
    // event to tell of it.
    if (ticks % 240 == 0)
        SummarizeHistory();
    const std::uint32_t running = StatusFlag::BackupRunning | StatusFlag::RestoreRunning;
    state.model = TakeSnapshot(model);
    if ((state.model.flags & running) != 0) {
        model.AddEmptySamples();
        const std::uint64_t elapsed = ticks * TickMilliseconds;
        const auto value = [&](size_t index) { return state.model.values[index]; };
        // Also true while both are 0, so the sending rate stays 0 until there is something to
        // send; the same goes for restoring below.
        const bool sent = value(StatusValue::BytesSent) >= value(StatusValue::SendTotal);
        const bool restored = value(StatusValue::BytesRestored) >= value(StatusValue::RestoreTotal);
        // Passes on one tick in four: elapsed runs 0, 250, 500, 750, 1000, and after 0 the next to
        // pass is 1000.
        if (elapsed % 1000 == 0) {
            state.rates.preparing = UpdatePrepareRate(model);
            state.rates.sending = sent ? 0 : model.GetSendMeter().GetRecentRate(RateSeconds * 1000);
            state.rates.restoring = restored ? 0 : model.GetRestoreMeter().GetRecentRate(RateSeconds * 1000);
            // The time left comes from these: taken every second over the
            // transfer's own time (not the wait before it), it follows the
            // transfer down to its end.
            state.rates.sendingMinute =
                sent ? 0 : model.GetSendMeter().GetRecentActiveRate(MinuteRateSeconds * 1000);
            state.rates.restoringMinute =
                restored ? 0 : model.GetRestoreMeter().GetRecentActiveRate(MinuteRateSeconds * 1000);
        }
    }
    RefreshDisplay();
    ++ticks;
}

void StatusPanel::ReadRestoreOutcome()
{
    RestoreOutcome outcome;
    // When no outcome can be read, the text of an earlier restore stays.
    if (RestoresDb().GetLatestRestoreOutcome(outcome))
        state.restoreOutcome = DescribeRestoreOutcome(outcome);
}

void StatusPanel::SummarizeHistory()
{
    // Counts the calls, which holds the alerts back at first: the quota alert needs a count above
    // 1, the overdue alert one above 5.
    ++summaries;
    // What is closed to this user is not read: it would read as no backup.
    if (services.isHistoryClosed()) {
        state.summary = HistorySummary();
        state.summary.closed = true;
    } else {
        state.summary = ReadHistorySummary();
    }
    const std::uint32_t running = StatusFlag::BackupRunning | StatusFlag::RestoreRunning;
    // During a backup or a restore neither alert is raised and overdue is not worked out.
    if ((state.model.flags & running) != 0)
        return;
    // The tray's error image comes from the display: a quota result is a failure.
    if (state.summary.result == ResultCode::QuotaExceeded && GetQuotaWarn() && summaries > 1)
        ShowAlert(AlertBox::QuotaAlert, quotaAlertShown, quotaAlertOpen);
    state.summary.overdue = IsBackupOverdue(state.summary, wxDateTime::Now());
    if (state.summary.overdue && summaries > 5)
        ShowAlert(AlertBox::NoRecentBackupAlert, overdueAlertShown, overdueAlertOpen);
}

// The caller passes the pair of flags that belongs to its alert. shown limits the alert to one
// appearance until a backup ends; open covers the time it is on screen, when the end of a backup
// may already have cleared shown.
void StatusPanel::ShowAlert(int kind, bool& shown, bool& open)
{
    if (shown || open)
        return;
    // Set before ShowModal: ticks and pipe events go on in its event loop and call
    // SummarizeHistory again, which would otherwise stack a second alert of the same kind.
    shown = open = true;
    AlertBox alert(&statusWindow, kind);
    GetPrompter().ShowModal(alert);
    open = false;
}

void StatusPanel::RefreshDisplay()
{
    state.model = TakeSnapshot(model);
    state.now = wxDateTime::Now();
    ApplyDisplay(ComposeStatusDisplay(state));
}

// Writes the composed display to the controls, in many places only where a value differs, since
// this runs four times a second. Texts and visibility come first, because the size worked out at
// the end depends on them.
void StatusPanel::ApplyDisplay(const StatusDisplay& shown)
{
    display = shown;
    restore->Show(HasRestoreWay() && GetConfigured() && state.summary.lastSuccess.IsValid());
    site->Show(GetShowSupportLinks());

    SetText(preparationRate, shown.preparation.rate);
    SetText(preparationPercentage, shown.preparation.percentage);
    SetText(preparationFile, shown.preparation.file);
    SetGauge(preparationGauge, shown.preparation.gauge);
    SetText(sendingRate, shown.sending.rate);
    SetText(sendingPercentage, shown.sending.percentage);
    SetText(sendingFile, shown.sending.file);
    SetGauge(sendingGauge, shown.sending.gauge);
    for (wxWindow* window : {(wxWindow*)preparationRate, (wxWindow*)preparationPercentage,
                             (wxWindow*)preparationFile, (wxWindow*)preparationGauge})
        window->Show(shown.preparationShown);
    for (wxWindow* window :
         {(wxWindow*)sendingRate, (wxWindow*)sendingPercentage, (wxWindow*)sendingFile, (wxWindow*)sendingGauge})
        window->Show(shown.sendingShown);
    speedRow->ShowItems(shown.speedShown);
    if (shown.speedShown) {
        speed->Enable(!IsQuibFactorForced());
        if (speed->GetValue() != GetQuibFactor())
            speed->SetValue(GetQuibFactor());
    }

    if (shown.errorShown) {
        if (errorLink->GetLabel() != shown.errorLabel)
            linkSizer->SetLabel(shown.errorLabel);
        if (errorLink->GetURL() != shown.errorTarget)
            errorLink->SetURL(shown.errorTarget);
    }
    errorLink->Show(shown.errorShown);
    if (startStop->GetLabel() != shown.startStopLabel)
        startStop->SetLabel(shown.startStopLabel);
    startStop->Enable(shown.startStopEnabled);
    if (trayIcon->GetIconState() != shown.trayState)
        trayIcon->SetIconState(shown.trayState);

    SetWrapped(titleSizer, shown.title);
    SetWrapped(descriptionSizer, shown.description);
    SetWrapped(timeLineSizer, shown.timeLine);
    if (trayIcon->GetTooltip() != shown.tooltip) {
        trayIcon->SetTooltip(shown.tooltip);
        trayIcon->UpdateIcon();
    }
    // Longer texts (an error, a large font) make the window grow to hold them.
    const wxSize needed = GetSizer()->CalcMin();
    const wxSize has = GetClientSize();
    // Grows but does not shrink: with 500 x 320 available and 520 x 300 needed, the width alone
    // triggers a new fit; with 480 x 300 needed the window stays as it is.
    if (needed.x > has.x || needed.y > has.y) {
        GetSizer()->SetSizeHints(this);
        statusWindow.Fit();
    }
    // Needed even at an unchanged size, because rows shown or hidden above move the others.
    Layout();
}

// The command follows from the latest snapshot: a running backup is stopped before a running
// restore is considered, and with neither a backup is started.
void StatusPanel::OnStartStop(wxCommandEvent&)
{
    // Kept until a start or stop message, a state message that shows the backup ended, or a new
    // connection. ComposeStatusDisplay receives it with the state, as the next tick composes the
    // button anew.
    state.commandPending = true;
    startStop->Disable();
    PipeMessageCode command = PipeMessageCode::BackupStart;
    if ((state.model.flags & StatusFlag::BackupRunning) != 0)
        command = PipeMessageCode::BackupStop;
    else if ((state.model.flags & StatusFlag::RestoreRunning) != 0)
        command = PipeMessageCode::RestoreStop;
    startStop->SetLabel(
        LoadBrandingText(command == PipeMessageCode::BackupStart ? TextId::Starting : TextId::Stopping));
    pipeThread.GetBroadcastQueue().Push(std::make_unique<PipeMessage>(command));
}

void StatusPanel::OnConfiguration(wxCommandEvent&)
{
    LaunchConfigurationUtility();
}

void StatusPanel::OnHide(wxCommandEvent&)
{
    statusWindow.HideWindow();
}

void StatusPanel::OnNotify(wxCommandEvent&)
{
    SetNotify(notify->GetValue());
}

void StatusPanel::OnHistory(wxCommandEvent&)
{
    if (services.showHistoryWindow)
        services.showHistoryWindow();
}

void StatusPanel::OnSpeed(wxScrollEvent& event)
{
    // Sends the slider's value, 5 to 100, to the service; the setting is not written here, and
    // ApplyDisplay reads it back through GetQuibFactor.
    pipeThread.GetBroadcastQueue().Push(
        std::make_unique<PipeMessage>(PipeMessageCode::SetQuibFactor, std::int64_t(speed->GetValue())));
    event.Skip();
}

void StatusPanel::OnRestore(wxCommandEvent&)
{
    switch (ChooseRestoreWay()) {
    case RestoreWay::ConfigurationUtility:
        OpenConfigurationRestore();
        break;
    case RestoreWay::Namespace:
        OpenNamespaceRestore();
        break;
    case RestoreWay::Web:
        // With automatic login the page waits for the token: OnLoginTokenResult goes on when the
        // answer comes. Without a connection no answer could come, so the plain site is opened at
        // once.
        if (GetAutoLogin() && state.connected)
            pipeThread.GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::RequestLoginToken));
        else
            OpenSite();
        break;
    case RestoreWay::None:
        break;
    }
}

void StatusPanel::OnLoginTokenResult(wxLoginTokenResultEvent& event)
{
    OpenWebRestore(event.GetResult(), event.GetText());
}

void StatusPanel::OnSite(wxCommandEvent&)
{
    OpenSite();
}

void StatusPanel::OnUpdatePipeMessage(wxUpdatePipeMessageEvent& event)
{
    if (const UpdatePipeMessage* update = event.GetMessage())
        OfferUpdate(*update);
}

// Installing needs root, which no desktop program has: every user may ask
// for the update through pkexec, which the administrator's authentication
// decides.
void StatusPanel::OfferUpdate(const UpdatePipeMessage& update)
{
    // An automatic update is started once: updateStarted is not cleared here, so a repeated
    // announcement does nothing.
    if (GetAutoUpdate()) {
        if (!updateStarted)
            RunUpdate(update.text);
        updateStarted = true;
        return;
    }
    // A version the user declined stays quiet, unless it is required.
    if (!update.required && update.version == GetLastIgnoreVersion())
        return;
    if (updateDialog) {
        // The newest announcement gets a dialog of its own once this one
        // is gone.
        pendingUpdate.reset(static_cast<UpdatePipeMessage*>(update.Clone().release()));
        // EndModal may be called only on a dialog that is being shown modally.
        if (updateDialog->IsModal())
            updateDialog->EndModal(wxID_CANCEL);
        return;
    }
    UpdateDialog dialog(this);
    updateDialog = &dialog;
    const int result = GetPrompter().ShowModal(dialog);
    updateDialog = nullptr;
    // The dialog was ended from outside, so its wxID_CANCEL is no answer of the user: if version 6
    // arrives over the dialog for 5, then 5 is not recorded as ignored and 6 is offered. The
    // pointer is moved out first, so the nested call finds pendingUpdate empty.
    if (pendingUpdate) {
        const std::unique_ptr<UpdatePipeMessage> newer = std::move(pendingUpdate);
        OfferUpdate(*newer);
        return;
    }
    // Declining a required update records nothing, so its next announcement asks again.
    if (result == wxID_OK)
        RunUpdate(update.text);
    else if (!update.required)
        SetLastIgnoreVersion(update.version);
}

void StatusPanel::RunUpdate(const wxString& command)
{
    // An empty result means that nothing is started. Otherwise runUpdate gets the text returned by
    // the check first and the announced command second.
    const wxString update = CheckUpdateCommand(command, services.updateKeyPath);
    if (!update.empty() && services.runUpdate)
        services.runUpdate(update, command);
}
