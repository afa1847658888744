// The dialog in which the user makes or edits one backup set: its name,
// whether it is an exclusion set (only with advanced features shown), its
// folders (a file-system panel on the set's folder tree) and its rules, one
// BackupSetRulePanel row per rule. Rows stand together (and) within a
// group; a row whose choice is "or" starts a new group and has a small gap
// in front of it. The set list opens it on a copy of the
// set, which it edits in place; ShowModal gives wxID_SAVE after a save,
// wxID_CANCEL otherwise.
//
// The folders, the rows' include, type and date-operator choices and added
// or removed rows reach the copy at once; the name, the exclusion flag, the
// other fields and the groups only on save. A name that another set has
// (exact case) is refused with texts 1563/1564 and the dialog stays.
//
// Texts: 1558 the title, 1559 the name, 1560 the exclusion box, 1561 the
// rules box, 1562 the first rule's button, 1337/1326 save and cancel.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "conf/selection/shell_view_resources.h"

#include <wx/arrstr.h>
#include <wx/dialog.h>

#include <vector>

class BackupSetRulePanel;
class FilesystemPanel;
class wxAndOrOpChangeEvent;
class wxBoxSizer;
class wxCheckBox;
class wxPanel;
class wxTextCtrl;
struct BackupSet;

class SetEditorFrame : public wxDialog {
public:
    // set is the caller's copy and outlives the dialog. otherNames: the
    // names of every other set.
    SetEditorFrame(wxWindow* parent, BackupSet& set, bool readOnly, const wxArrayString& otherNames,
                   const ShellViewResources& resources);

    const std::vector<BackupSetRulePanel*>& GetRows() const { return rows; }
    wxTextCtrl* GetNameField() const { return nameField; }
    // Null unless advanced features are shown.
    wxCheckBox* GetExclusionBox() const { return exclusionBox; }
    FilesystemPanel* GetFoldersPanel() const { return foldersPanel; }

private:
    void OnSave(wxCommandEvent& event);
    void OnAddRule(wxCommandEvent& event);
    void OnRemoveRule(wxCommandEvent& event);
    void OnAndOrChange(wxAndOrOpChangeEvent& event);

    BackupSetRulePanel* MakeRow(size_t index);
    // The row whose button sent event; rows.size() when none.
    size_t RowOf(const wxCommandEvent& event) const;
    bool StartsGroup(size_t index) const;
    // The rows in the sizer with the gaps in front of groups, the tab
    // order, the placeholder when there is no row, and the dialog refitted.
    void ArrangeRows();

    wxPanel* mainPanel;
    // The parent of the rows and the placeholder.
    wxWindow* rowsParent;
    wxTextCtrl* nameField;
    wxCheckBox* exclusionBox = nullptr;
    wxBoxSizer* rowsSizer;
    wxPanel* placeholder;
    FilesystemPanel* foldersPanel;
    wxWindow* saveButton;
    wxWindow* cancelButton;
    BackupSet& set;
    wxArrayString otherNames;
    bool readOnly;
    bool showAndOr;
    // Row i edits rule i of the set.
    std::vector<BackupSetRulePanel*> rows;

    wxDECLARE_EVENT_TABLE();
};
