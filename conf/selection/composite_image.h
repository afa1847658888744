// Composite icons of the selection views (a check box beside an icon, a
// mark over it), which the toolkit's list and tree cannot overlay.
//
// Thread-safety: keeps no state; on the GUI thread (bitmaps).
#pragma once

#include <wx/bitmap.h>
#include <wx/image.h>

// picture drawn over canvas with its left edge at x, vertically centred,
// keeping what lies under its clear pixels.
void DrawOver(wxImage& canvas, const wxBitmap& picture, int x = 0);
