// A vertical colour gradient drawn row by row, used as a banner background
// (the set-up wizard's header). Stops are percentages of the height from 0
// to 100, with a start and an end colour for each gap between two stops;
// until stops are set it runs from the background to the foreground colour.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/control.h>
#include <wx/dc.h>

#include <vector>

class wxStaticGradient : public wxControl {
public:
    wxStaticGradient(wxWindow* parent, const wxString& name);

    // Takes copies when there are at least 2 positions, the first 0 and the
    // last 100, and exactly 2 × (positions − 1) colours; otherwise keeps the
    // stops it has. The order of the inner positions is not checked.
    void SetStops(const std::vector<int>& newPositions, const std::vector<wxColour>& newColours);

    const std::vector<int>& GetPositions() const { return positions; }
    const std::vector<wxColour>& GetColours() const { return colours; }
    // A background, nothing to use: Tab passes it by.
    bool AcceptsFocus() const override { return false; }

protected:
    // Draws over the painted gradient (a banner's texts); nothing here.
    virtual void PaintOver(wxDC& dc) {}

private:
    void OnPaint(wxPaintEvent& event);
    // The colour of row in a client area height rows high, within segment:
    // whole percentages, each channel cut toward zero.
    wxColour RowColour(int row, int height, size_t segment) const;
    // The last segment whose start position is at most percentage.
    size_t FindSegment(int percentage) const;

    std::vector<int> positions;
    std::vector<wxColour> colours;

    wxDECLARE_EVENT_TABLE();
};
