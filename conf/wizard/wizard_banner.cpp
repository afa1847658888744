/*
 * Measures and paints the strip above the wizard's pages. SetTexts stores the strings and asks for
 * a repaint, and PaintOver draws from that stored state. DoGetBestSize and PaintOver both take the
 * line heights from the title font and the window font, so a layout change in one usually needs
 * its match in the other.
 */
#include "conf/wizard/wizard_banner.h"

#include "client/desktop/branding_images.h"

#include <wx/dcclient.h>

#include <algorithm>

namespace {

constexpr int Border = 3;
constexpr int TextLeft = 25;
constexpr int DescriptionIndent = 15;
constexpr int MinimumHeight = 58;

} // namespace

WizardBanner::WizardBanner(wxWindow* parent, const wxBitmap& bitmap)
    : wxStaticGradient(parent, "staticGradient"), bitmap(bitmap), titleColour(LoadBrandingColour(4000))
{
    SetStops({0, 50, 100}, {wxColour(255, 255, 255), wxColour(237, 237, 238), wxColour(230, 231, 232),
                            wxColour(209, 211, 212)});
    // A title colour that did not load falls back to the black of the description.
    if (!titleColour.IsOk())
        titleColour = *wxBLACK;
}

void WizardBanner::SetTexts(const wxString& newTitle, const wxString& newDescription)
{
    if (newTitle == title && newDescription == description)
        return;
    title = newTitle;
    description = newDescription;
    Refresh();
}

wxFont WizardBanner::TitleFont() const
{
    return GetFont().Bold();
}

wxSize WizardBanner::DoGetBestSize() const
{
    // wxClientDC wants a non-const window, though measuring changes nothing in it.
    wxClientDC dc(const_cast<WizardBanner*>(this));
    dc.SetFont(TitleFont());
    const int titleHeight = dc.GetCharHeight();
    dc.SetFont(GetFont());
    // Line heights of 16 and 15 give 16 + 15 + 12 = 43, so MinimumHeight wins.
    const int textHeight = titleHeight + dc.GetCharHeight() + 4 * Border;
    const int bitmapHeight = bitmap.IsOk() ? bitmap.GetHeight() + 2 * Border : 0;
    const int bitmapWidth = bitmap.IsOk() ? bitmap.GetWidth() + 2 * Border : 0;
    return wxSize(TextLeft + bitmapWidth + 200, std::max({MinimumHeight, textHeight, bitmapHeight}));
}

void WizardBanner::PaintOver(wxDC& dc)
{
    const wxSize size = GetClientSize();
    int right = size.GetWidth() - Border;
    if (bitmap.IsOk()) {
        right -= bitmap.GetWidth();
        dc.DrawBitmap(bitmap, right, (size.GetHeight() - bitmap.GetHeight()) / 2, true);
    }
    // The column of the two texts, centred between stretching spaces.
    dc.SetFont(TitleFont());
    const int titleHeight = dc.GetCharHeight();
    dc.SetFont(GetFont());
    const int lineHeight = dc.GetCharHeight();
    // At height 58 with lines of 16 and 15, y is 12 and the description starts at 31.
    int y = (size.GetHeight() - titleHeight - lineHeight - Border) / 2;
    const int left = Border + TextLeft;
    // Long texts are cut short of the bitmap; a very narrow window must not give a negative width.
    dc.SetClippingRegion(wxRect(0, 0, std::max(0, right - Border), size.GetHeight()));
    dc.SetFont(TitleFont());
    dc.SetTextForeground(titleColour);
    dc.DrawText(title, left, y);
    y += titleHeight + Border;
    dc.SetFont(GetFont());
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(description, left + DescriptionIndent, y);
    dc.DestroyClippingRegion();
}
