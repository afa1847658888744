/*
 * Builds a modal dialog that edits the caller's BackupSet in place and keeps set.rules and rows as
 * two parallel vectors. Group numbers become and/or choices when the dialog opens and are numbered
 * afresh on save; in between, the choices alone say where a group starts. Adding or removing a
 * rule changes both vectors at the same index, gives the rows their rules' addresses again and
 * ends in ArrangeRows, which rebuilds layout, tab order and size.
 */
#include "conf/selection/set_editor_frame.h"

#include "client/desktop/branding_images.h"
#include "client/desktop/prompter.h"
#include "client/settings/option_accessors.h"
#include "conf/selection/backup_set_rule_panel.h"
#include "conf/selection/filesystem_panel.h"
#include "conf/selection/selection_events.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "stores/selection/backup_set.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

namespace {

constexpr int AddRuleId = 100;
constexpr int RemoveRuleId = 101;
constexpr int MinimumWidth = 625;
constexpr int RulesBoxHeight = 100;
constexpr int NameFieldWidth = 200;
constexpr int GroupGap = 15;
// The folder page's least size: a few levels of folders beside a few files.
const wxSize FoldersSize(600, 260);

// A new rule: include files with no extension, dated today.
BackupSetRule DefaultRule()
{
    BackupSetRule rule;
    // Milliseconds since 1970; both ends of the range get the same instant.
    const std::int64_t now = wxDateTime::Now().GetValue().GetValue();
    rule.startDate = now;
    rule.endDate = now;
    return rule;
}

} // namespace

wxBEGIN_EVENT_TABLE(SetEditorFrame, wxDialog)
    EVT_BUTTON(wxID_SAVE, SetEditorFrame::OnSave)
    EVT_BUTTON(AddRuleId, SetEditorFrame::OnAddRule)
    EVT_BUTTON(RemoveRuleId, SetEditorFrame::OnRemoveRule)
wxEND_EVENT_TABLE()

SetEditorFrame::SetEditorFrame(wxWindow* parent, BackupSet& set, bool readOnly, const wxArrayString& otherNames,
                               const ShellViewResources& resources)
    : wxDialog(parent, wxID_ANY, FormatBrandingText(TextId::BackupSetTitle, {LoadBrandingText(TextId::ProductName)}),
               wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      mainPanel(new wxPanel(this)),
      set(set),
      otherNames(otherNames),
      readOnly(readOnly),
      showAndOr(GetShowAdvancedFeatures() ||
                std::any_of(set.rules.begin(), set.rules.end(),
                            [](const BackupSetRule& rule) { return rule.andOpGroup != 0; }))
{
    SetIcons(LoadBrandingIconBundle());
    Bind(wxEVT_AND_OR_OP_CHANGE, &SetEditorFrame::OnAndOrChange, this);

    auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
    nameRow->Add(new wxStaticText(mainPanel, wxID_ANY, LoadBrandingText(TextId::SetNameLabel)), 0,
                 wxALIGN_CENTRE_VERTICAL);
    nameField = new wxTextCtrl(mainPanel, wxID_ANY, set.name, wxDefaultPosition, wxSize(NameFieldWidth, -1));
    nameField->Enable(!readOnly);
    nameRow->Add(nameField, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 10);
    // Without the box exclusionBox stays null, and OnSave then leaves the set's exclusion flag as
    // it was.
    if (GetShowAdvancedFeatures()) {
        exclusionBox = new wxCheckBox(mainPanel, wxID_ANY, LoadBrandingText(TextId::ExclusionSetItsFilesAreLeft));
        exclusionBox->SetValue(set.excluded);
        exclusionBox->Enable(!readOnly);
        nameRow->Add(exclusionBox, 0, wxALIGN_CENTRE_VERTICAL | wxLEFT, 10);
    }

    foldersPanel = new FilesystemPanel(mainPanel, nullptr, readOnly, &set.folders, resources);
    foldersPanel->SetMinSize(FoldersSize);

    auto* rulesBox = new wxStaticBoxSizer(wxVERTICAL, mainPanel, LoadBrandingText(TextId::Rules));
    // The sizer's least height, which the box it draws takes too.
    rulesBox->SetMinSize(wxSize(-1, RulesBoxHeight));
    // The rows are the box's siblings, so that they join one tab order
    // with the name and the buttons.
    rowsParent = mainPanel;
    rowsSizer = new wxBoxSizer(wxVERTICAL);
    rulesBox->Add(rowsSizer, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);
    // Stands in while there are no rows. Its button has the same id as the event table's add
    // entry, so OnAddRule serves it too.
    placeholder = new wxPanel(rowsParent);
    auto* placeholderRow = new wxBoxSizer(wxHORIZONTAL);
    auto* firstRule = new wxButton(placeholder, AddRuleId, LoadBrandingText(TextId::AddRule));
    firstRule->Enable(!readOnly);
    placeholderRow->Add(firstRule);
    placeholder->SetSizer(placeholderRow);
    rulesBox->Add(placeholder, 0, wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    auto* save = new wxButton(mainPanel, wxID_SAVE, LoadBrandingText(TextId::Save));
    save->Enable(!readOnly);
    buttons->Add(save, 0, wxRIGHT, 10);
    buttons->Add(new wxButton(mainPanel, wxID_CANCEL, LoadBrandingText(TextId::Cancel)));
    saveButton = save;
    cancelButton = mainPanel->FindWindow(wxID_CANCEL);

    // A change of group number between neighbours is shown as "or". Groups 0, 0, 1, 1 give "or" on
    // the third row only.
    for (size_t index = 0; index < set.rules.size(); ++index) {
        rows.push_back(MakeRow(index));
        // The first rule is compared with group 0.
        const std::int32_t previousGroup = index == 0 ? 0 : set.rules[index - 1].andOpGroup;
        if (set.rules[index].andOpGroup != previousGroup && rows.back()->GetAndOrChoice())
            rows.back()->GetAndOrChoice()->SetSelection(1);
    }
    if (!rows.empty())
        rows.front()->HideAndOr();

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(nameRow, 0, wxLEFT | wxTOP, 10);
    column->Add(foldersPanel, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    column->Add(rulesBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    column->Add(buttons, 0, wxEXPAND | wxALL, 10);
    mainPanel->SetSizer(column);
    auto* whole = new wxBoxSizer(wxVERTICAL);
    whole->Add(mainPanel, 1, wxEXPAND);
    SetSizer(whole);
    // Comes after the sizers are set and both buttons exist, because ArrangeRows uses them.
    ArrangeRows();
    Centre(wxBOTH);
}

BackupSetRulePanel* SetEditorFrame::MakeRow(size_t index)
{
    // The row gets the address of an element of set.rules, so an insert or erase there must be
    // followed by SetRule on the rows.
    return new BackupSetRulePanel(rowsParent, &set.rules[index], readOnly, showAndOr);
}

size_t SetEditorFrame::RowOf(const wxCommandEvent& event) const
{
    // The button's parent is its row. The placeholder's button has the placeholder as parent,
    // which is not in rows, so the search ends at rows.size().
    const auto* button = dynamic_cast<wxWindow*>(event.GetEventObject());
    const wxWindow* row = button ? button->GetParent() : nullptr;
    return size_t(std::find(rows.begin(), rows.end(), row) - rows.begin());
}

bool SetEditorFrame::StartsGroup(size_t index) const
{
    // The first row has nothing before it to be joined to, so its choice is ignored. A row with no
    // choice starts no group either; choices are asked for whenever a stored group is not 0, so no
    // grouping is lost on save.
    const wxComboBox* choice = rows[index]->GetAndOrChoice();
    return index > 0 && choice && choice->GetSelection() == 1;
}

void SetEditorFrame::ArrangeRows()
{
    // Takes out the rows and old gaps without destroying the row windows; the loop puts them back
    // in their present order.
    rowsSizer->Clear(false);
    // Chains the tab order from the folders through the rows to Save and Cancel. A row made later
    // would otherwise come after the buttons.
    wxWindow* previous = foldersPanel;
    for (size_t index = 0; index < rows.size(); ++index) {
        if (StartsGroup(index))
            rowsSizer->AddSpacer(GroupGap);
        rowsSizer->Add(rows[index], 0, wxEXPAND | wxBOTTOM, 2);
        rows[index]->MoveAfterInTabOrder(previous);
        previous = rows[index];
    }
    placeholder->Show(rows.empty());
    saveButton->MoveAfterInTabOrder(previous);
    cancelButton->MoveAfterInTabOrder(saveButton);

    // The least size follows the rows; the width never goes below 625.
    SetMinSize(wxDefaultSize);
    mainPanel->Layout();
    const wxSize best = GetSizer()->ComputeFittingWindowSize(this);
    // With a best width of 540 the least width is 625; with 700 it is 700. The height always
    // follows the content, while a greater width chosen by the user is kept.
    SetMinSize(wxSize(std::max(best.x, MinimumWidth), best.y));
    SetSize(wxSize(std::max(GetSize().x, MinimumWidth), best.y));
    Layout();
}

void SetEditorFrame::OnAddRule(wxCommandEvent& event)
{
    size_t clicked = RowOf(event);
    BackupSetRule rule = DefaultRule();
    bool startsGroup = false;
    if (clicked < rows.size()) {
        startsGroup = rows[clicked]->GetAndOrChoice() && rows[clicked]->GetAndOrChoice()->GetSelection() == 1;
        // Brings the fields the user has typed into the rule first, so that the copy made for the
        // new row has them.
        rows[clicked]->CommitRule();
        rule = set.rules[clicked];
    }
    // The new rule goes right below the clicked row: a click on row 1 of 3 inserts at index 2.
    // From the placeholder it goes to the end, index 0 of an empty list.
    const size_t index = clicked < rows.size() ? clicked + 1 : rows.size();
    set.rules.insert(set.rules.begin() + std::ptrdiff_t(index), rule);
    // The null entry keeps both vectors the same length while the rows get their new addresses.
    // The row itself is made after the insert, since it needs the final address of its rule.
    rows.insert(rows.begin() + std::ptrdiff_t(index), nullptr);
    // The array moved: every row follows its rule.
    for (size_t row = 0; row < rows.size(); ++row) {
        if (rows[row])
            rows[row]->SetRule(&set.rules[row]);
    }
    rows[index] = MakeRow(index);
    // The copy takes over "or" as well, so a rule added below the start of a group starts a group
    // of its own.
    if (startsGroup && rows[index]->GetAndOrChoice())
        rows[index]->GetAndOrChoice()->SetSelection(1);
    if (rows.size() == 1)
        rows[index]->HideAndOr();
    ArrangeRows();
}

void SetEditorFrame::OnRemoveRule(wxCommandEvent& event)
{
    const size_t clicked = RowOf(event);
    // No row sent the event, so there is nothing to remove.
    if (clicked >= rows.size())
        return;
    rowsSizer->Detach(rows[clicked]);
    rows[clicked]->Destroy();
    rows.erase(rows.begin() + std::ptrdiff_t(clicked));
    // Later rules move down one place, so the loop below must give the rows their new addresses
    // before a row writes to its rule again.
    set.rules.erase(set.rules.begin() + std::ptrdiff_t(clicked));
    for (size_t row = 0; row < rows.size(); ++row)
        rows[row]->SetRule(&set.rules[row]);
    // Hiding alone would not do: OnAddRule reads the clicked row's choice even in the first row
    // and would hand an "or" on to the new row.
    if (clicked == 0 && !rows.empty()) {
        // The new first row starts no group.
        if (wxComboBox* choice = rows.front()->GetAndOrChoice())
            choice->SetSelection(0);
        rows.front()->HideAndOr();
    }
    ArrangeRows();
}

void SetEditorFrame::OnAndOrChange(wxAndOrOpChangeEvent&)
{
    // Only the gaps and the size change here; the group numbers in the rules wait for OnSave.
    ArrangeRows();
}

void SetEditorFrame::OnSave(wxCommandEvent&)
{
    set.name = nameField->GetValue();
    if (exclusionBox)
        set.excluded = exclusionBox->GetValue();
    // The comparison is case-sensitive, so "Docs" and "docs" may stand side by side. The caller
    // has already left this set's own name out of otherNames.
    if (otherNames.Index(set.name, true) != wxNOT_FOUND) {
        ShowMessage(this, FormatBrandingText(TextId::AnotherBackupSetIsNamed, {set.name}),
                    LoadBrandingText(TextId::NameInUse), wxOK);
        nameField->SetFocus();
        return;
    }
    // Numbers the groups afresh from 0. Choices of and, or, and on rows 1 to 3 give the groups 0,
    // 0, 1, 1, whatever numbers were stored before; stored groups 0, 2, 2 come out as 0, 1, 1.
    std::int32_t group = 0;
    for (size_t index = 0; index < rows.size(); ++index) {
        if (StartsGroup(index))
            ++group;
        set.rules[index].andOpGroup = group;
        rows[index]->CommitRule();
    }
    // Reached only with an accepted name; the caller takes this result as leave to use its copy.
    EndModal(wxID_SAVE);
}
