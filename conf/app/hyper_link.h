// A hyperlink label: underlined text in the link colour that turns red
// under the pointer and purple once clicked. A click is first offered to
// the windows above as a button click of the control's id; only when none
// handles it is the address (or the label, when no address is set) opened
// (client/desktop/launch_url.h). The keyboard reaches it with Tab and follows it with
// Enter or Space. Also used by the status application.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/control.h>

class wxHyperLink : public wxControl {
public:
    wxHyperLink() = default;
    wxHyperLink(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& name = "hyperlink");

    bool Create(wxWindow* parent, wxWindowID id, const wxString& label, const wxPoint& position = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "hyperlink");

    void SetURL(const wxString& address) { url = address; }
    const wxString& GetURL() const { return url; }
    bool IsVisited() const { return visited; }

    bool AcceptsFocus() const override { return IsShown() && IsEnabled(); }
    bool AcceptsFocusFromKeyboard() const override { return AcceptsFocus(); }

protected:
    wxSize DoGetBestSize() const override;

private:
    // A click of the control's id to the windows above, else the address.
    void Follow();
    void OnClick(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnFocus(wxFocusEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnEnter(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);

    wxString url;
    bool visited = false;
    wxColour hoverColour;
    wxColour linkColour;
    wxColour visitedColour;

    wxDECLARE_DYNAMIC_CLASS(wxHyperLink);
    wxDECLARE_EVENT_TABLE();
};

// Twice the width of the window's border on each axis: 1 for a static or
// simple border, 3 for a raised or double one, 2 for a sunken one.
wxSize BorderExtent(const wxWindow& window);
