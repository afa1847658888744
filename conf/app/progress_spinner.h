// A busy indicator: a 16 × 16 image that shows the branding library's idle
// icon (2300), cycles through its frame icons (2200, 2201, ...) while
// spinning, and shows the done icon (2301) once stopped as done. The
// interval is the branding resource 53/6001 when it is 4 bytes, else 250 ms.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/icon.h>
#include <wx/statbmp.h>
#include <wx/timer.h>

#include <vector>

class ProgressSpinner : public wxStaticBitmap {
public:
    explicit ProgressSpinner(wxWindow* parent);

    // Spins from frame 0 on; nothing when already spinning.
    void Start();
    void StopIdle();
    void StopDone();

    bool IsSpinning() const { return timer.IsRunning(); }
    int GetInterval() const { return interval; }
    size_t GetFrameCount() const { return frames.size(); }

private:
    void OnTimer(wxTimerEvent& event);

    wxTimer timer;
    int frameCounter = 0;
    int interval = 250;
    wxIcon idleIcon;
    wxIcon doneIcon;
    std::vector<wxIcon> frames;

    wxDECLARE_EVENT_TABLE();
};
