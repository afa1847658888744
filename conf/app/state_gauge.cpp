/*
 * Draws a progress bar from three values: range, value and state. The setters store a change and
 * ask for a repaint, and OnPaint works out the whole picture from the stored values each time.
 * Setting what is already there costs no repaint.
 */
#include "conf/app/state_gauge.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

StateGauge::StateGauge(wxWindow* parent, wxWindowID id, int range, const wxSize& size)
    : wxControl(parent, id, wxDefaultPosition, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE), range(range)
{
    // OnPaint covers the whole client area, so the background is not erased first, which would
    // flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &StateGauge::OnPaint, this);
}

void StateGauge::SetValue(int newValue)
{
    // The clamp needs a range of at least 0.
    newValue = std::clamp(newValue, 0, range);
    if (newValue != value) {
        value = newValue;
        Refresh();
    }
}

void StateGauge::SetState(GaugeState newState)
{
    if (newState != state) {
        state = newState;
        Refresh();
    }
}

wxColour StateGauge::StateColour(GaugeState state)
{
    switch (state) {
    case GaugeState::Error:
        return wxColour(218, 38, 38);
    case GaugeState::Paused:
        return wxColour(218, 203, 38);
    case GaugeState::Normal:
        break;
    }
    return wxColour(6, 176, 37);
}

void StateGauge::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxSize size = GetClientSize();
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
    dc.DrawRectangle(wxPoint(0, 0), size);
    const int inner = size.GetWidth() - 2;
    // With 102 pixels, range 200 and value 50, inner is 100 and 25 pixels are filled. The product
    // is taken in long long so that it cannot overflow; a range of 0 leaves the bar empty.
    const int filled = range > 0 ? int(static_cast<long long>(inner) * value / range) : 0;
    if (filled > 0 && size.GetHeight() > 2) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(StateColour(state)));
        dc.DrawRectangle(1, 1, filled, size.GetHeight() - 2);
    }
}
