// Waits for the size estimate before the main window saves: a small modal
// window with a text, OK (save without waiting) and Cancel, that ends by
// itself with OK once the estimate is idle or its bytes pass a threshold
// (the account's quota). An estimate idle within 150 ms shows nothing.
//
// Thread-safety: on the GUI thread only; the estimate is read under its
// own locks.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>

class SelectedFiles;

class ChurnWait : public wxDialog {
public:
    // threshold: bytes. The timer starts at once.
    ChurnWait(wxWindow* parent, SelectedFiles& model, std::int64_t threshold);
    ~ChurnWait() override;

    // wxID_OK when the estimate is or becomes idle, passes the threshold,
    // or the user chooses OK; wxID_CANCEL for Cancel and the close box.
    int ShowModal() override;

private:
    void OnTimer(wxTimerEvent& event);

    SelectedFiles& model;
    std::int64_t threshold;
    wxTimer timer;

    wxDECLARE_EVENT_TABLE();
};
