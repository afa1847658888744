// Waits for the size estimate before a save: a small modal window with a
// busy bar and Cancel that closes by itself once the estimate is idle.
// When the estimate is idle already, nothing is shown.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/dialog.h>
#include <wx/timer.h>

#include <cstdint>

class SelectedFiles;

class ChurnWait : public wxDialog {
public:
    ChurnWait(wxWindow* parent, SelectedFiles& model, std::int64_t quota);

    // wxID_OK when the estimate is or becomes idle, wxID_CANCEL when the
    // user gives up waiting.
    int ShowModal() override;

private:
    void OnTimer(wxTimerEvent& event);

    SelectedFiles& model;
    wxTimer timer;
};
