// One row of the set editor's rules: a backup-set rule shown as a sentence
// of choices (and/or, include/exclude, what it tests, the comparison, the
// value) with a remove button (id 101) and an add button (id 100), which
// the editor handles. The include, type and date-operator choices write
// into the rule at once; everything else reaches it through CommitRule,
// when the editor saves or adds a row behind this one. A change of the
// and/or choice is posted to the row itself as a wxAndOrOpChangeEvent with
// the row's id, which travels up to the editor.
//
// Texts come from the branding module: 1565/1566 and/or, 1567/1568
// include/exclude, 1569-1574 the types, 1575/1576 the size comparisons,
// 1577-1579 the date comparisons, 1580-1585 the name comparisons,
// 1586/1587 the folder scope, 1588/1589 the fields' tips, 1590/1591 the
// buttons, 1153 the size unit.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/arrstr.h>
#include <wx/panel.h>

struct BackupSetRule;
class wxBoxSizer;
class wxButton;
class wxComboBox;
class wxDatePickerCtrl;
class wxSizerItem;
class wxStaticText;
class wxTextCtrl;

class BackupSetRulePanel : public wxPanel {
public:
    // rule belongs to the edited set and outlives the row. readOnly
    // disables every control; showAndOr makes the and/or choice, else the
    // row shows the "and" text.
    BackupSetRulePanel(wxWindow* parent, BackupSetRule* rule, bool readOnly, bool showAndOr);

    // Writes the controls into the rule. Nothing is validated: a size
    // without digits is 0, and one too large for its bytes is the largest
    // number of kilobytes that fits.
    void CommitRule();
    // Makes the value controls of the rule's type and operator, keeping
    // those that stay.
    void BuildValueControls();
    // The rule moved (the set's rule array grew or shrank).
    void SetRule(BackupSetRule* moved) { rule = moved; }
    // Hides the and/or control and keeps its room, so that the first row
    // stays aligned with the others.
    void HideAndOr();

    // The and/or choice (selection 0 and, 1 or); null without it.
    wxComboBox* GetAndOrChoice() const { return andOrChoice; }

private:
    void OnIncludeChange(wxCommandEvent& event);
    void OnTypeChange(wxCommandEvent& event);
    void OnDateOperatorChange(wxCommandEvent& event);
    void OnAndOrChange(wxCommandEvent& event);

    // A narrow button (add or remove a row).
    wxButton* MakeButton(wxWindowID id, const wxString& label);
    // A read-only drop-down list of texts.
    wxComboBox* MakeChoice(wxWindowID id, const wxArrayString& texts, int selection);

    wxBoxSizer* valueSizer;
    wxArrayString andOrTexts;
    wxArrayString includeTexts;
    wxArrayString typeTexts;
    wxArrayString sizeTexts;
    wxArrayString dateTexts;
    wxArrayString nameTexts;
    wxArrayString scopeTexts;
    wxButton* removeButton;
    wxButton* addButton;
    wxComboBox* includeChoice;
    wxComboBox* typeChoice;
    wxComboBox* andOrChoice = nullptr;
    wxWindow* andOrControl;
    wxTextCtrl* extensionsField = nullptr;
    wxComboBox* nameOperatorChoice = nullptr;
    wxTextCtrl* namesField = nullptr;
    wxComboBox* scopeChoice = nullptr;
    wxComboBox* sizeOperatorChoice = nullptr;
    wxTextCtrl* sizeField = nullptr;
    wxStaticText* sizeUnit = nullptr;
    wxComboBox* dateOperatorChoice = nullptr;
    wxDatePickerCtrl* startDate = nullptr;
    wxDatePickerCtrl* endDate = nullptr;
    BackupSetRule* rule;
    bool readOnly;
    bool showAndOr;
    // The spacer after the and/or control, which takes its room when it is hidden.
    wxSizerItem* andOrSpacer = nullptr;

    wxDECLARE_EVENT_TABLE();
};
