/*
 * Wraps one pop-up window with a label for its owner to show, move and hide. The shown flag
 * mirrors the window's state, so repeated calls to Show or Hide do not show or hide it again. The
 * two delays are only stored here; no timer runs.
 */
#include "conf/history/tracking_tooltip.h"

#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

// The usual delays of the desktop's tooltips.
std::chrono::milliseconds initialDelay{500};
std::chrono::milliseconds autoPopDelay{5000};

} // namespace

TrackingTooltip::TrackingTooltip(wxWindow* owner) : popup(new wxPopupWindow(owner, wxBORDER_SIMPLE))
{
    popup->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOBK));
    label = new wxStaticText(popup, wxID_ANY, wxString());
    label->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_INFOTEXT));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(label, 0, wxALL, 3);
    popup->SetSizer(sizer);
}

TrackingTooltip::~TrackingTooltip()
{
    // The pop-up is a child of the owner, which destroys its children, so the tooltip must be
    // destroyed before its owner's window is.
    popup->Destroy();
}

void TrackingTooltip::Show(const wxPoint& screenPoint, const wxString& text)
{
    // A call that repeats the shown text only moves the window, without fitting it again.
    if (!shown || label->GetLabel() != text) {
        label->SetLabel(text);
        popup->Fit();
    }
    popup->Move(screenPoint);
    if (!shown) {
        popup->Show();
        shown = true;
    }
}

void TrackingTooltip::Hide()
{
    if (!shown)
        return;
    popup->Hide();
    shown = false;
}

wxString TrackingTooltip::GetText() const
{
    return label->GetLabel();
}

std::chrono::milliseconds TrackingTooltip::GetInitialDelay()
{
    return initialDelay;
}

std::chrono::milliseconds TrackingTooltip::GetAutoPopDelay()
{
    return autoPopDelay;
}

void TrackingTooltip::SetDelays(std::chrono::milliseconds initial, std::chrono::milliseconds autoPop)
{
    initialDelay = initial;
    autoPopDelay = autoPop;
}
