// A tooltip that its owner places and shows itself, rather than one that
// follows the mouse over a whole window: a small borderless pop-up holding
// one line of text, shown at a screen point until hidden. The history
// list uses it to explain the one cell the mouse rests on.
//
// The delays are the owner's to apply: how long the mouse must rest before
// the tooltip shows, and how long it stays. They are the same for every
// tooltip of the process; tests shorten them.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/popupwin.h>

#include <chrono>

class wxStaticText;

class TrackingTooltip {
public:
    // owner: the window whose pop-up it is; the tooltip goes with it.
    explicit TrackingTooltip(wxWindow* owner);
    ~TrackingTooltip();
    TrackingTooltip(const TrackingTooltip&) = delete;
    TrackingTooltip& operator=(const TrackingTooltip&) = delete;

    // Shows text with its top left corner at the screen point, or moves it there.
    void Show(const wxPoint& screenPoint, const wxString& text);
    void Hide();
    bool IsShown() const { return shown; }
    wxString GetText() const;
    wxWindow* GetWindow() const { return popup; }

    static std::chrono::milliseconds GetInitialDelay();
    static std::chrono::milliseconds GetAutoPopDelay();
    static void SetDelays(std::chrono::milliseconds initial, std::chrono::milliseconds autoPop);

private:
    wxPopupWindow* popup;
    wxStaticText* label;
    bool shown = false;
};
