// The history lists' shape. The widths of their columns are those of the
// small dialog font they were laid out for, about 6 pixels a character; a
// wider font widens every column alike, so that headers and cells still
// fit.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/listctrl.h>
#include <wx/window.h>

#include <algorithm>

// Report, virtual, single selection, and framed: the white of a list without
// a frame runs on into the white page around the button below it.
constexpr long HistoryListStyle = wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL | wxBORDER_SIMPLE;

inline int ScaledColumnWidth(const wxWindow& list, int width)
{
    constexpr int LaidOutCharWidth = 6;
    return width * std::max(list.GetCharWidth(), LaidOutCharWidth) / LaidOutCharWidth;
}

// The lists scroll their columns sideways, so neither asks for the width of
// all its columns: the page would make the main window wider than many
// screens. The height stays the list's own.
inline wxSize LeastListSize(const wxWindow& list)
{
    constexpr int LeastWidth = 300;
    return wxSize(ScaledColumnWidth(list, LeastWidth), wxDefaultCoord);
}
