/*
 * Draws a label over whatever its parent shows, laid out according to the style bits. A change of
 * label or font goes through FitUnlessFixed, which resizes the control to DoGetBestSize unless the
 * style forbids it and then repaints. OnPaint has LayoutText shape the text for the current width
 * on each paint, so nothing laid out is stored.
 */
#include "conf/app/transparent_static_text.h"

#include "conf/app/hyper_link.h"
#include "conf/app/string_wrapper.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

namespace {

// HasFlag is true when any one of these bits is set, so a single one is enough to turn wrapping
// off.
constexpr long WrapOffStyles = wxST_ELLIPSIZE_START | wxST_ELLIPSIZE_MIDDLE | wxALIGN_RIGHT |
                               TransparentTextEndEllipsis | TransparentTextPathEllipsis;

} // namespace

wxBEGIN_EVENT_TABLE(wxTransparentStaticText, wxControl)
    EVT_PAINT(wxTransparentStaticText::OnPaint)
    EVT_ERASE_BACKGROUND(wxTransparentStaticText::OnEraseBackground)
wxEND_EVENT_TABLE()

wxTransparentStaticText::wxTransparentStaticText(wxWindow* parent, wxWindowID id, const wxString& label,
                                                 const wxString& name, long style)
{
    // What lies beneath shows only where the control paints nothing itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The line breaks and the ellipsis depend on the width, so a resize must repaint the whole
    // area and not just the newly exposed part.
    Create(parent, id, wxDefaultPosition, wxDefaultSize, style | wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE,
           wxDefaultValidator, name);
    wxControl::SetLabel(label);
    // Sized here even with wxST_NO_AUTORESIZE, which only holds back later changes.
    SetSize(GetBestSize());
}

void wxTransparentStaticText::SetLabel(const wxString& label)
{
    wxControl::SetLabel(label);
    FitUnlessFixed();
}

bool wxTransparentStaticText::SetFont(const wxFont& font)
{
    const bool changed = wxControl::SetFont(font);
    FitUnlessFixed();
    return changed;
}

void wxTransparentStaticText::FitUnlessFixed()
{
    if (!HasFlag(wxST_NO_AUTORESIZE)) {
        // The best size is cached; without this the size of the old text or font could be used.
        InvalidateBestSize();
        SetSize(GetBestSize());
    }
    Refresh();
}

wxSize wxTransparentStaticText::DoGetBestSize() const
{
    wxClientDC dc(const_cast<wxTransparentStaticText*>(this));
    const wxFont font = GetFont();
    dc.SetFont(font.IsOk() ? font : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // Only the label's own line breaks count here, because wrapping needs a width that is not
    // known yet.
    return dc.GetMultiLineTextExtent(wxStripMenuCodes(GetLabel())) + BorderExtent(*this);
}

wxString wxTransparentStaticText::LayoutText(int width) const
{
    wxString text = HasFlag(TransparentTextNoPrefix) ? GetLabel() : wxStripMenuCodes(GetLabel());
    auto* self = const_cast<wxTransparentStaticText*>(this);
    // Done before the ellipsis, so that the joined line is what gets measured and cut.
    if (HasFlag(wxALIGN_RIGHT))
        text.Replace("\n", " ");
    if (HasFlag(TransparentTextEndEllipsis | TransparentTextPathEllipsis)) {
        wxClientDC dc(self);
        dc.SetFont(GetFont());
        // With both ellipsis bits set, the path form wins.
        const wxEllipsizeMode mode = HasFlag(TransparentTextPathEllipsis) ? wxELLIPSIZE_MIDDLE : wxELLIPSIZE_END;
        text = wxControl::Ellipsize(text, dc, mode, width, wxELLIPSIZE_FLAGS_EXPAND_TABS);
    }
    if (!HasFlag(WrapOffStyles))
        text = WrapText(self, text, width);
    return text;
}

void wxTransparentStaticText::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxSize size = GetClientSize();
    int alignment = wxALIGN_LEFT | wxALIGN_TOP;
    // Right alignment is tested first and wins over centring. Either centring bit centres the
    // lines horizontally but keeps them at the top.
    if (HasFlag(wxALIGN_RIGHT))
        alignment = wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL;
    else if (HasFlag(wxALIGN_CENTRE_HORIZONTAL | wxALIGN_CENTRE_VERTICAL))
        alignment = wxALIGN_CENTRE_HORIZONTAL | wxALIGN_TOP;
    dc.DrawLabel(LayoutText(size.GetWidth()), wxRect(wxPoint(0, 0), size), alignment);
}
