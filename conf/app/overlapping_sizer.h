// A sizer that lays its items on top of one another rather than one after
// the other: every item starts at the sizer's origin along the orientation,
// and an item with a proportion takes that share of the sizer's length. The
// set-up wizard's banner lays its texts over its gradient with it.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/sizer.h>

class wxOverlappingSizer : public wxSizer {
public:
    // orientation: wxHORIZONTAL (4) or wxVERTICAL (8).
    explicit wxOverlappingSizer(int orientation) : orientation(orientation) {}

    void RecalcSizes() override;
    wxSize CalcMin() override;

private:
    int orientation;
    // From the last CalcMin.
    int largestProportion = 0;
    int minimumWidth = 0;
    int minimumHeight = 0;
};
