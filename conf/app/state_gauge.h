// A horizontal progress bar with the states of the system's progress bars:
// normal (green), paused (yellow) and error (red). GTK's bar has no states,
// so this control keeps its range, value and state and draws itself: a
// sunken frame, the filled part in the state's colour, the rest in the
// window background.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/control.h>

// The states' numbers are the system's (PBST_NORMAL, PBST_ERROR, PBST_PAUSED).
enum class GaugeState { Normal = 1, Error = 2, Paused = 3 };

class StateGauge : public wxControl {
public:
    StateGauge(wxWindow* parent, wxWindowID id, int range, const wxSize& size);

    void SetValue(int value);
    int GetValue() const { return value; }
    int GetRange() const { return range; }
    void SetState(GaugeState state);
    GaugeState GetState() const { return state; }

    static wxColour StateColour(GaugeState state);

protected:
    wxSize DoGetBestSize() const override { return FromDIP(wxSize(50, 25)); }

private:
    void OnPaint(wxPaintEvent& event);

    int range;
    int value = 0;
    GaugeState state = GaugeState::Normal;
};
