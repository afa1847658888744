/*
 * Paints a vertical gradient one pixel row at a time. OnPaint turns each row into a percentage of
 * the height, FindSegment finds the pair of stops around it, and RowColour mixes that pair's two
 * colours. PaintOver comes last, so a derived class draws on top.
 */
#include "conf/app/static_gradient.h"

#include <wx/dcclient.h>
#include <wx/region.h>

wxBEGIN_EVENT_TABLE(wxStaticGradient, wxControl)
    EVT_PAINT(wxStaticGradient::OnPaint)
wxEND_EVENT_TABLE()

wxStaticGradient::wxStaticGradient(wxWindow* parent, const wxString& name)
    : wxControl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE,
                wxDefaultValidator, name)
{
}

void wxStaticGradient::SetStops(const std::vector<int>& newPositions, const std::vector<wxColour>& newColours)
{
    if (newPositions.size() < 2 || newPositions.front() != 0 || newPositions.back() != 100 ||
        newColours.size() != 2 * (newPositions.size() - 1))
        return;
    positions = newPositions;
    colours = newColours;
}

size_t wxStaticGradient::FindSegment(int percentage) const
{
    size_t segment = 0;
    // The last position starts no segment and is left out, so segment + 1 is a valid index. With
    // stops 0, 50 and 100, a percentage of 50 gives segment 1.
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        if (positions[i] <= percentage)
            segment = i;
    }
    return segment;
}

wxColour wxStaticGradient::RowColour(int row, int height, size_t segment) const
{
    const int percentage = row * 100 / height;
    const int span = positions[segment + 1] - positions[segment];
    const int offset = percentage - positions[segment];
    const wxColour& start = colours[2 * segment];
    const wxColour& end = colours[2 * segment + 1];
    // With stops 0, 50 and 100, row 50 of 200 is 25 percent: a channel going from 0 to 200 gets
    // 200 * 25 / 50 = 100. Two equal stops make a span of 0, which gives the start colour instead
    // of a division by zero.
    const auto channel = [&](int from, int to) { return from + (span ? (to - from) * offset / span : 0); };
    return wxColour(channel(start.Red(), end.Red()), channel(start.Green(), end.Green()),
                    channel(start.Blue(), end.Blue()));
}

void wxStaticGradient::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    // The default stops are stored at the first paint, so later changes of the window's colours do
    // not alter them.
    if (positions.empty()) {
        positions = {0, 100};
        colours = {GetBackgroundColour(), GetForegroundColour()};
    }
    const int height = GetClientSize().GetHeight();
    if (height <= 0)
        return;
    for (wxRegionIterator rectangles(GetUpdateRegion()); rectangles; ++rectangles) {
        const wxRect area = rectangles.GetRect();
        size_t segment = 0;
        for (int row = area.y; row < area.y + area.height; ++row) {
            const int percentage = row * 100 / height;
            // Rows run downwards, so the segment is looked up only at the top of an area or past
            // its end.
            if (row == area.y || percentage > positions[segment + 1])
                segment = FindSegment(percentage);
            dc.SetPen(wxPen(RowColour(row, height, segment), 1, wxPENSTYLE_SOLID));
            dc.DrawLine(area.x, row, area.x + area.width, row);
            dc.SetPen(wxNullPen);
        }
    }
    PaintOver(dc);
}
