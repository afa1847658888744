#include "conf/app/group_box.h"

GroupBox::GroupBox(wxWindow* parent, const wxString& label) : wxStaticBox(parent, wxID_ANY, label) {}

wxSize GroupBox::DoGetBestSize() const
{
    int top = 0;
    int other = 0;
    GetBordersForSizer(&top, &other);
    // The label, with a border and a stretch of the frame's line either side.
    return wxSize(GetTextExtent(GetLabel()).x + 4 * other, top + other);
}
