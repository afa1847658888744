/*
 * Builds the branded strip at the side of a wizard page and places the page's content next to it.
 * The order of bitmap and coloured area comes from a flag in the branding library, and a flag that
 * cannot be read counts as bitmap on top.
 */
#include "conf/wizard/side_column.h"

#include "client/desktop/branding_images.h"
#include "runtime/branding/branding_library.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>

#include <cstring>

namespace {

constexpr unsigned FlagType = 50;

// The column's coloured area: nothing in it to use, so no stop for Tab
// (an empty panel takes the focus itself).
class ColourFill : public wxWindow {
public:
    ColourFill(wxWindow* parent, const wxColour& colour)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)
    {
        SetBackgroundColour(colour);
    }
    bool AcceptsFocus() const override { return false; }
};

bool BitmapAtBottom(unsigned flagId)
{
    const void* data = nullptr;
    DWORD size = 0;
    if (!GetBrandingLibrary() || !LoadBrandingResource(FlagType, flagId, &data, &size) || size != 2)
        return false;
    std::uint16_t value;
    // Any non-zero value counts: the bytes 01 00 read as 1 and put the bitmap at the bottom.
    std::memcpy(&value, data, sizeof value);
    return value != 0;
}

} // namespace

void AddSideColumnRow(wxWindow* parent, wxSizer* row, const SideColumn& side, wxSizer* content, int proportion)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* bitmap = new wxStaticBitmap(parent, wxID_ANY, LoadBrandingBitmap(side.bitmapId));
    auto* panel = new ColourFill(parent, LoadBrandingColour(side.colourId));
    // The order of adding is the order from top to bottom. The panel's proportion of 1 makes it
    // take the height the bitmap leaves in either case.
    if (BitmapAtBottom(side.bitmapAtBottomFlagId)) {
        column->Add(panel, 1, wxEXPAND);
        column->Add(bitmap);
    } else {
        column->Add(bitmap);
        column->Add(panel, 1, wxEXPAND);
    }
    row->Add(column, 0, wxEXPAND);
    row->AddStretchSpacer(1);
    row->Add(content, proportion, wxEXPAND);
    row->AddStretchSpacer(1);
}
