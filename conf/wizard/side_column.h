// The side column of the wizard pages that have one (login, encryption,
// scan, bandwidth test): a branding bitmap and a borderless panel filled
// with a branding colour that takes the remaining height. The bitmap is on
// top, unless the branding resource of type 50 with the page's flag id is
// exactly 2 bytes and not zero: then the panel comes first and the bitmap
// sits at the bottom.
//
// Thread-safety: on the GUI thread only.
#pragma once

class wxSizer;
class wxWindow;

struct SideColumn {
    unsigned bitmapId;
    unsigned colourId;
    unsigned bitmapAtBottomFlagId;
};

// Adds to row (horizontal) the side column on parent, then content between
// two stretch spacers with the content's proportion.
void AddSideColumnRow(wxWindow* parent, wxSizer* row, const SideColumn& side, wxSizer* content, int proportion);
