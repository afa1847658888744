// The modal wait for one restore request that the caller has just stored in
// state.dat: it announces the request to the service (code 51 with its id,
// as the service runs only announced requests), shows the progress the
// service broadcasts, and ends by itself once the request's row has an end
// time. Cancel asks the service to stop the restore (code 52).
//
// The caller shows it with ShowModal and then reads the result: 0 the
// restore succeeded, CancelCode::User (-9) the user cancelled, else the
// result code the service stored (-3 while the row could not be read).
// Users: the restore verification and the system-state restore wizard.
//
// Thread-safety: on the GUI thread only; pipe messages arrive as events
// the pipe thread queued for the dialog while it listens.
#pragma once

#include "stores/restores/restores_db.h"

#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>

class ConfigPipeClientThread;
class wxGauge;
class wxPipeMessageEvent;
class wxStaticText;

class WaitForRestoreDlg : public wxDialog {
public:
    // Listens on pipe and starts waiting for restoreId at once.
    WaitForRestoreDlg(wxWindow* parent, ConfigPipeClientThread& pipe, std::int64_t restoreId, const wxString& title,
                      const wxString& message);
    ~WaitForRestoreDlg() override;

    std::int32_t GetResult() const { return result; }
    // The last restore total the service announced, in bytes.
    std::int64_t GetTotal() const { return total; }

    static constexpr int TimerId = 100;

private:
    void OnPipeMessage(wxPipeMessageEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnTimer(wxTimerEvent& event);
    void CheckFinished();
    void UpdateGaugeRange();
    void StopWaiting();

    ConfigPipeClientThread& pipe;
    RestoresDb restores;
    std::int64_t restoreId;
    std::int64_t total = 0;
    std::int64_t restored = 0;
    std::int32_t shift = 0;
    wxStaticText* messageText = nullptr;
    wxStaticText* fileText = nullptr;
    wxGauge* gauge = nullptr;
    wxTimer timer;
    bool finished = false;
    bool listening = false;
    std::int32_t result = -2;

    wxDECLARE_EVENT_TABLE();
};
