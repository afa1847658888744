// What the status window shows, worked out from the status panel's state:
// the texts, the two progress rows with their gauges, the label of the
// start-or-stop button and the error line. The panel applies it to its
// controls after every pipe event and every tick; nothing here touches a
// window, so each display state can be checked on its own.
//
// Thread-safety: on the GUI thread (it reads the settings and the
// branding texts).
#pragma once


#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>
#include <vector>

class StatusModel;

// What the history tells of the newest backups (the history summary).
struct HistorySummary {
    wxDateTime lastSuccess;  // invalid: none
    wxDateTime lastCounting; // the newer of the last success and failure
    std::int32_t result = 0;
    std::int64_t files = 0;
    std::int64_t size = 0;
    std::int64_t incompleteFiles = 0; // of a failed backup
    std::int64_t incompleteSize = 0;
    // The history is closed to this user: it tells nothing of the backups.
    bool closed = false;
    // No backup within the warning days (the no-recent-backup alert).
    bool overdue = false;
};

// A run that ended with an error, whole or in part; a stop by the user is none.
bool IsFailedResult(std::int32_t result);

// Bits per second over the newest 5 and 60 seconds; those of the minute
// leave out the wait before the transfer began in it.
struct StatusRates {
    float preparing = 0;
    float sending = 0;
    float restoring = 0;
    float sendingMinute = 0;
    float restoringMinute = 0;
};

// The strings, values and flags of the panel's model, in the positions of
// runtime/pipe/status_model.h.
struct StatusSnapshot {
    std::vector<wxString> strings;
    std::vector<std::int64_t> values;
    std::uint32_t flags = 0;
};
StatusSnapshot TakeSnapshot(const StatusModel& model);

struct StatusPanelState {
    StatusSnapshot model;
    StatusRates rates;
    HistorySummary summary;
    bool connected = false;
    bool suspended = false;
    bool sendTakenBack = false;
    // A start or stop was asked for and the service has not answered yet.
    bool commandPending = false;
    std::int32_t result = 0;
    // The latest restore's result, apart from the backups': a restore that
    // succeeds clears only a restore's error.
    std::int32_t restoreResult = 0;
    // How the latest restore went, with its counts; empty before one ends.
    wxString restoreOutcome;
    wxString tip;
    wxDateTime now;               // local time
    std::int64_t idleSeconds = 0; // since the user's last input
};

struct StatusProgressRow {
    wxString rate;
    wxString percentage;
    wxString file;
    int gauge = 0; // of GaugeRange
};

struct StatusDisplay {
    static constexpr int GaugeRange = 250;

    wxString title;
    wxString description;
    wxString timeLine;
    wxString tooltip;
    bool preparationShown = false;
    bool sendingShown = false;
    bool speedShown = false;
    StatusProgressRow preparation;
    StatusProgressRow sending;
    wxString startStopLabel;
    bool startStopEnabled = false;
    // TrayIcon's IdleState, ErrorState or BusyState: a failure, a client
    // not set up or a lost service stays in sight even with the window hidden.
    int trayState = 0;
    bool errorShown = false;
    wxString errorLabel;
    wxString errorTarget;
};

StatusDisplay ComposeStatusDisplay(const StatusPanelState& state);

// "&" doubled, so that a label shows a file name as it is.
wxString EscapeMnemonics(const wxString& text);
