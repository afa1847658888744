// A static box around a group of controls that asks for the room of its
// label alone. wxGTK measures a box by the controls inside it as they lie
// at the time, so a box once laid out wide never lets its page narrow
// again, nor a text inside it wrap; the box's sizer already counts what
// those controls need.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/statbox.h>

class GroupBox : public wxStaticBox {
public:
    GroupBox(wxWindow* parent, const wxString& label);

protected:
    wxSize DoGetBestSize() const override;
};
