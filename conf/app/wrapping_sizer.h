// A sizer holding one static text that it keeps wrapped to whatever width
// the layout gives it. When the wrapped text's height changes, the window
// that lays the text out (the text's parent, or the window around a static
// box that holds the text) is sent a size event so that it lays itself out
// again around the new height. A centred text is centred only while it
// fits on its line; once wrapped it starts at the sizer's left edge.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/sizer.h>

class wxWrappingSizer : public wxSizer {
public:
    // Holds window (proportion 0, flag, border 0); its label is the full label.
    wxWrappingSizer(wxWindow* window, int flag);

    // The new full label, wrapped to the present width at once.
    void SetLabel(const wxString& label);
    const wxString& GetFullLabel() const { return fullLabel; }

    void RecalcSizes() override;
    // Width 10: the text takes the width it is given; height that of the
    // window's present text.
    wxSize CalcMin() override;

private:
    wxWindow* HeldWindow() const;

    wxString fullLabel;
};
