// The list of backup sets on the sets page: one row per set of the
// configuration, with its name. Redrawn when the selection model has
// evaluated the sets, and row by row when an exclusion touches a set.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/listctrl.h>

struct BackupSetList;
class SelectedFiles;

class SetList : public wxListCtrl {
public:
    // model and forced (the server imposes the selection) serve the rows'
    // check boxes, which come with the selection pages.
    SetList(wxWindow* parent, wxWindowID id, BackupSetList& sets, SelectedFiles& model, bool forced);

    // Rows anew from the configuration's sets, redrawn.
    void Reload();
    // Counts the visible sets again.
    void RefreshRowCount();
    // Redraws the rows of the sets that include the excluded path.
    void OnExclusionFound(const wxString& path);

protected:
    wxString OnGetItemText(long item, long column) const override;

private:
    BackupSetList& sets;
};
