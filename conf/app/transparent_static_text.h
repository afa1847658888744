// A static text that draws no background, so that what lies beneath it
// (the banner's gradient) shows through. Its style chooses the layout as
// the system's text drawing flags did: right-aligned on one centred line,
// centred, end or path ellipsis, and word wrapping otherwise; these map to
// wxDC::DrawLabel, wxControl::Ellipsize and the text wrapper.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/control.h>

// Style bits beside the alignment flags (wxALIGN_RIGHT 0x0200: right and
// vertically centred on one line; wxALIGN_CENTRE_HORIZONTAL 0x0100 or
// wxALIGN_CENTRE_VERTICAL 0x0800: centred) and wxST_NO_AUTORESIZE 0x0001.
// wxST_ELLIPSIZE_START 0x0004 and wxST_ELLIPSIZE_MIDDLE 0x0008 only turn
// wrapping off.
constexpr long TransparentTextNoPrefix = 0x0080;     // "&" is drawn, not a mnemonic
constexpr long TransparentTextEndEllipsis = 0x4000;  // "..." at the end
constexpr long TransparentTextPathEllipsis = 0x8000; // "..." inside, keeping the end

class wxTransparentStaticText : public wxControl {
public:
    wxTransparentStaticText(wxWindow* parent, wxWindowID id, const wxString& label, const wxString& name,
                            long style = 0);

    void SetLabel(const wxString& label) override;
    bool SetFont(const wxFont& font) override;

    // The lines drawn into a client area width pixels wide (what OnPaint
    // draws, before alignment).
    wxString LayoutText(int width) const;

protected:
    wxSize DoGetBestSize() const override;

private:
    void OnPaint(wxPaintEvent& event);
    void OnEraseBackground(wxEraseEvent& event) {}
    void FitUnlessFixed();

    wxDECLARE_EVENT_TABLE();
};
