// The set list with a row of buttons for what its menus offer (a new set,
// an edit of the selected set, its deletion), so that the commands are in
// sight and need neither the mouse's right button nor the menu key: the
// left side of the Sets tab and the set-up wizard's sets page. Each button
// is usable exactly when the list's menu would offer its command for the
// selected row.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/selection/shell_view_resources.h"

#include <wx/panel.h>

class SelectedFiles;
class SetList;
class wxButton;
struct BackupSetList;

class SetListPane : public wxPanel {
public:
    // The list's arguments (SetList).
    SetListPane(wxWindow* parent, wxWindowID listId, BackupSetList* store, SelectedFiles* model, bool readOnly,
                const ShellViewResources& resources);

    SetList* GetSetList() const { return list; }
    wxButton* GetNewButton() const { return newButton; }
    wxButton* GetEditButton() const { return editButton; }
    wxButton* GetDeleteButton() const { return deleteButton; }

private:
    void OnNew(wxCommandEvent& event);
    void OnEdit(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);

    SetList* list;
    wxButton* newButton;
    wxButton* editButton;
    wxButton* deleteButton;
};
