// The list of files of the set or folder chosen on the sets page. Its rows
// come with the selection pages; the main window redraws it after each
// evaluation of the sets.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/listctrl.h>

class FileList : public wxListCtrl {
public:
    FileList(wxWindow* parent, wxWindowID id);

protected:
    wxString OnGetItemText(long item, long column) const override { return wxString(); }
};
