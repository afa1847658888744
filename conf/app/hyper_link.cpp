/*
 * Implements a link as a control that paints itself. Create sets label, colours and underline; the
 * pointer handlers change the foreground colour, and OnPaint draws the label in whatever colour is
 * then set. Mouse presses and keys meet in Follow, which marks the link visited, sends a button
 * event and opens the address if no handler took the event.
 */
#include "conf/app/hyper_link.h"

#include "client/desktop/launch_url.h"

#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

wxIMPLEMENT_DYNAMIC_CLASS(wxHyperLink, wxControl);

// The second press of a fast pair arrives as a double click instead of a button-down, so both are
// bound; otherwise that press would be lost.
wxBEGIN_EVENT_TABLE(wxHyperLink, wxControl)
    EVT_LEFT_DOWN(wxHyperLink::OnClick)
    EVT_LEFT_DCLICK(wxHyperLink::OnClick)
    EVT_PAINT(wxHyperLink::OnPaint)
    EVT_ENTER_WINDOW(wxHyperLink::OnEnter)
    EVT_LEAVE_WINDOW(wxHyperLink::OnLeave)
    EVT_KEY_DOWN(wxHyperLink::OnKeyDown)
    EVT_SET_FOCUS(wxHyperLink::OnFocus)
    EVT_KILL_FOCUS(wxHyperLink::OnFocus)
wxEND_EVENT_TABLE()

wxHyperLink::wxHyperLink(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& name)
{
    Create(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, name);
}

bool wxHyperLink::Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position,
                         const wxSize& size, long style, const wxString& name)
{
    const bool created =
        wxControl::Create(parent, id, position, size, style | wxBORDER_NONE, wxDefaultValidator, name);
    SetLabel(label);
    url.clear();
    visited = false;
    SetCursor(wxCursor(wxCURSOR_HAND));
    hoverColour = wxColour("RED");
    linkColour = wxColour("BLUE");
    visitedColour = wxColour("PURPLE");
    SetForegroundColour(linkColour);
    wxFont font = GetFont();
    font.SetUnderlined(true);
    SetFont(font);
    return created;
}

wxSize wxHyperLink::DoGetBestSize() const
{
    wxClientDC dc(const_cast<wxHyperLink*>(this));
    const wxFont font = GetFont();
    dc.SetFont(font.IsOk() ? font : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    const wxSize best = dc.GetMultiLineTextExtent(GetLabel()) + BorderExtent(*this);
    CacheBestSize(best);
    return best;
}

void wxHyperLink::OnEnter(wxMouseEvent&)
{
    SetCursor(wxCursor(wxCURSOR_HAND));
    SetForegroundColour(hoverColour);
    Refresh();
}

void wxHyperLink::OnLeave(wxMouseEvent&)
{
    SetCursor(wxNullCursor);
    // A followed link goes back to the visited colour, not to the link colour, when the pointer
    // leaves it.
    SetForegroundColour(visited ? visitedColour : linkColour);
    Refresh();
}

void wxHyperLink::OnClick(wxMouseEvent&)
{
    Follow();
}

void wxHyperLink::OnKeyDown(wxKeyEvent& event)
{
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_SPACE:
        Follow();
        break;
    default:
        // Other keys are passed on, so that Tab still moves the focus.
        event.Skip();
        break;
    }
}

void wxHyperLink::OnFocus(wxFocusEvent& event)
{
    // Gaining and losing focus both need a repaint, since OnPaint draws the focus rectangle from
    // HasFocus.
    Refresh();
    event.Skip();
}

void wxHyperLink::Follow()
{
    // The visited state is set before the event goes out: a handler may run a modal dialog, and
    // the link should already look followed behind it.
    visited = true;
    SetForegroundColour(visitedColour);
    Refresh();
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    // A handler that calls Skip counts as not having handled the click, so the address is opened
    // as well.
    if (!GetEventHandler()->ProcessEvent(click))
        LaunchURL(url.empty() ? GetLabel() : url);
}

void wxHyperLink::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    if (!IsShown())
        return;
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.DrawText(GetLabel(), 0, 0);
    if (HasFocus())
        wxRendererNative::Get().DrawFocusRect(this, dc, GetClientRect());
}

wxSize BorderExtent(const wxWindow& window)
{
    int width = 0;
    switch (window.GetBorder()) {
    case wxBORDER_STATIC:
    case wxBORDER_SIMPLE:
        width = 1;
        break;
    case wxBORDER_RAISED:
    case wxBORDER_DOUBLE:
        width = 3;
        break;
    case wxBORDER_SUNKEN:
        width = 2;
        break;
    default:
        break;
    }
    // Both sides count: a sunken border of 2 gives 4 by 4, no border gives 0 by 0.
    return wxSize(2 * width, 2 * width);
}
