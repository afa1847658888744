// The widths of the history lists' columns are those of the small dialog
// font they were laid out for, about 6 pixels a character; a wider font
// widens every column alike, so that headers and cells still fit.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/window.h>

#include <algorithm>

inline int ScaledColumnWidth(const wxWindow& list, int width)
{
    constexpr int LaidOutCharWidth = 6;
    return width * std::max(list.GetCharWidth(), LaidOutCharWidth) / LaidOutCharWidth;
}
