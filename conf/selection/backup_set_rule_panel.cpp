/*
 * Turns a rule into a row of controls and back. The constructor makes the fixed controls, and
 * BuildValueControls makes those that depend on the rule's type and operator; the pointer of a
 * value control is null while the control does not exist, which decides what is built, placed and
 * committed. Choices work with item indexes, so small helpers translate between these and the
 * rule's operators, and between its bytes and dates and what the fields show. The value controls
 * must match the chosen type when CommitRule runs, which OnTypeChange ensures by rebuilding them
 * at once.
 */
#include "conf/selection/backup_set_rule_panel.h"

#include "conf/selection/selection_events.h"
#include "runtime/branding/branding_library.h"
#include "runtime/branding/branding_text_ids.h"
#include "stores/config/rule_text.h"
#include "stores/selection/backup_set_rule.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

// The two buttons have no entry in the event table of this class, so their command events travel
// on to the parent windows.
enum ControlId {
    AddRuleId = 100,
    RemoveRuleId = 101,
    AndOrId = 102,
    IncludeId = 103,
    TypeId = 104,
    DateOperatorId = 105,
};

constexpr int ButtonWidth = 25;
constexpr int SizeFieldWidth = 60;
// The least width of a field of extensions or names, which takes the spare width.
constexpr int ListFieldWidth = 150;
// The rule holds its size in bytes, the field shows kilobytes.
constexpr int BytesPerKilobyte = 1024;
// The name comparisons in the order of their choice's items.
constexpr std::uint32_t NameOperators[] = {0, 4, 5, 6, 7, 8};
const wxString ExtensionDelimiters = L";, ";

// Takes both ends of a run of consecutive ids, so the item index is the id minus first. The order
// of the ids therefore has to match the values that the selections are turned into, such as the
// numbers of RuleType.
wxArrayString BrandingTexts(unsigned first, unsigned last)
{
    wxArrayString texts;
    for (unsigned id = first; id <= last; ++id)
        texts.Add(LoadBrandingText(id));
    return texts;
}

// ".txt" and "*.txt" stand for "txt".
wxString WithoutExtensionMark(const wxString& piece)
{
    // The length checks leave a bare "*." or "." as it is instead of making it an empty extension.
    if (piece.length() > 2 && piece.StartsWith(L"*."))
        return piece.Mid(2);
    if (piece.length() >= 2 && piece.StartsWith(L"."))
        return piece.Mid(1);
    return piece;
}

// Each delimiter ends a piece, so two together give an empty one; those
// after the last other character give none (nor does a field of nothing
// but delimiters).
wxArrayString SplitExtensions(const wxString& text)
{
    wxArrayString extensions;
    // For ".txt;;*.doc, " the last other character is the "c", so the loop stops there and the
    // result is "txt", an empty piece and "doc".
    const size_t last = text.find_last_not_of(ExtensionDelimiters);
    if (last == wxString::npos)
        return extensions;
    wxString piece;
    for (size_t i = 0; i <= last; ++i) {
        if (ExtensionDelimiters.find(text[i]) != wxString::npos) {
            extensions.Add(WithoutExtensionMark(piece));
            piece.clear();
        } else {
            piece += text[i];
        }
    }
    // The loop ends on a character that is no delimiter, so the last piece is still open here.
    extensions.Add(WithoutExtensionMark(piece));
    return extensions;
}

// A signed decimal number of kilobytes at the start of text (blanks before
// it allowed), held to what fits in a byte count as kilobytes.
std::int64_t ReadKilobytes(const wxString& text)
{
    // The limit is 9007199254740991, so multiplying the result by 1024 cannot overflow, with
    // either sign.
    constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / BytesPerKilobyte;
    size_t i = 0;
    while (i < text.length() && wxIsspace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.length() && (text[i] == L'+' || text[i] == L'-'))
        negative = text[i++] == L'-';
    std::int64_t value = 0;
    // Holding the value to the limit after each digit also keeps value * 10 within 64 bits,
    // however many digits follow. Reading ends at the first other character: "12abc" gives 12 and
    // "-5" gives -5.
    for (; i < text.length() && text[i] >= L'0' && text[i] <= L'9'; ++i)
        value = std::min(limit, value * 10 + (text[i] - L'0'));
    return negative ? -value : value;
}

// A rule without a date shows the current one, which CommitRule then stores like a picked date.
wxDateTime RuleDate(const std::optional<std::int64_t>& milliseconds)
{
    return milliseconds ? wxDateTime(wxLongLong(*milliseconds)) : wxDateTime::Now();
}

std::int64_t PickedDate(const wxDatePickerCtrl* picker)
{
    // The three calls give the picker's date, its milliseconds as a wxLongLong, and the plain
    // integer that the rule stores.
    return picker->GetValue().GetValue().GetValue();
}

// Finds the item of a name operator after taking out the folder scope bit, which has a choice of
// its own: 5 with or without AnyParentFolder gives item 2. The search starts at 1 because item 0
// is also the answer for an operator that is not in the table.
int NameOperatorSelection(std::uint32_t op)
{
    const std::uint32_t low = op & ~AnyParentFolder;
    for (int selection = 1; selection < int(std::size(NameOperators)); ++selection) {
        if (NameOperators[selection] == low)
            return selection;
    }
    return 0;
}

// Reverses the "selection + 1" used when the choice is written: 1, 2 and 3 give items 0, 1 and 2.
// Any other operator, such as one left from another rule type, shows as item 0.
int DateOperatorSelection(std::uint32_t op)
{
    return op == 2 ? 1 : op == 3 ? 2 : 0;
}

// Clears the caller's pointer as well, since BuildValueControls takes null to mean that the
// control has to be made again.
template <typename Control>
void DestroyControl(wxBoxSizer* sizer, Control*& control)
{
    if (!control)
        return;
    sizer->Detach(control);
    control->Destroy();
    control = nullptr;
}

} // namespace

wxBEGIN_EVENT_TABLE(BackupSetRulePanel, wxPanel)
    EVT_COMBOBOX(IncludeId, BackupSetRulePanel::OnIncludeChange)
    EVT_COMBOBOX(TypeId, BackupSetRulePanel::OnTypeChange)
    EVT_COMBOBOX(DateOperatorId, BackupSetRulePanel::OnDateOperatorChange)
    EVT_COMBOBOX(AndOrId, BackupSetRulePanel::OnAndOrChange)
wxEND_EVENT_TABLE()

BackupSetRulePanel::BackupSetRulePanel(wxWindow* parent, BackupSetRule* rule, bool readOnly, bool showAndOr)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE),
      valueSizer(new wxBoxSizer(wxHORIZONTAL)),
      andOrTexts(BrandingTexts(TextId::And, TextId::Or)),
      includeTexts(BrandingTexts(TextId::Include, TextId::Exclude)),
      typeTexts(BrandingTexts(TextId::FilesWithExtension, TextId::FilesInFoldersNamed)),
      sizeTexts(BrandingTexts(TextId::LessThan, TextId::GreaterThan)),
      dateTexts(BrandingTexts(TextId::Before, TextId::BetweenDates)),
      nameTexts(BrandingTexts(TextId::EqualTo, TextId::NotEndingWith)),
      scopeTexts(BrandingTexts(TextId::FolderThatHoldsFile, TextId::AnyFolderAboveFile)),
      rule(rule),
      readOnly(readOnly),
      showAndOr(showAndOr)
{
    // andOrControl points to whichever of the two was made, so the layout and HideAndOr need not
    // tell them apart.
    if (showAndOr) {
        andOrChoice = MakeChoice(AndOrId, andOrTexts, 0);
        andOrControl = andOrChoice;
    } else {
        andOrControl = new wxStaticText(this, wxID_ANY, andOrTexts[0]);
    }
    includeChoice = MakeChoice(IncludeId, includeTexts, rule->include ? 0 : 1);
    typeChoice = MakeChoice(TypeId, typeTexts, int(rule->type));
    removeButton = MakeButton(RemoveRuleId, LoadBrandingText(TextId::Minus));
    addButton = MakeButton(AddRuleId, LoadBrandingText(TextId::Plus));

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(andOrControl, 0, showAndOr ? 0 : wxALIGN_CENTRE_VERTICAL);
    andOrSpacer = row->AddSpacer(5);
    row->Add(includeChoice, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 10);
    row->Add(typeChoice, 0, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 5);
    row->Add(valueSizer, 1, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 10);
    row->Add(removeButton, 0, wxALIGN_CENTRE_VERTICAL);
    row->Add(addButton, 0, wxALIGN_CENTRE_VERTICAL);
    SetSizer(row);
    // Comes last because it lays out the row and puts the value controls between typeChoice and
    // the buttons in the tab order, so all of these must exist.
    BuildValueControls();
}

wxButton* BackupSetRulePanel::MakeButton(wxWindowID id, const wxString& label)
{
    auto* button = new wxButton(this, id, label, wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    // As narrow as the toolkit draws a button without cutting its label.
    button->SetMinSize(wxSize(std::max(ButtonWidth, button->GetBestSize().x), -1));
    button->Enable(!readOnly);
    return button;
}

wxComboBox* BackupSetRulePanel::MakeChoice(wxWindowID id, const wxArrayString& texts, int selection)
{
    auto* choice = new wxComboBox(this, id, texts[size_t(selection)], wxDefaultPosition, wxDefaultSize, texts,
                                  wxCB_DROPDOWN | wxCB_READONLY);
    choice->SetSelection(selection);
    choice->Enable(!readOnly);
    return choice;
}

// Works in three passes: destroy what the type no longer uses, make what is missing, then place
// everything again in a fixed order. Modified and Created share their controls, as do FileName and
// FolderName apart from the scope, so a switch within such a pair keeps the user's entries. New
// controls are filled from the rule, not from the controls just destroyed.
void BackupSetRulePanel::BuildValueControls()
{
    const int type = int(rule->type);
    const bool sizeType = type == int(RuleType::Size);
    const bool dateType = type == int(RuleType::Modified) || type == int(RuleType::Created);
    const bool nameType = type == int(RuleType::FileName) || type == int(RuleType::FolderName);
    // The second date exists only for this operator, so a change of the date operator has to
    // rebuild the controls too.
    const bool range = dateType && rule->op == std::uint32_t(RuleOperator::Between);

    if (type != int(RuleType::Extension))
        DestroyControl(valueSizer, extensionsField);
    if (!sizeType) {
        DestroyControl(valueSizer, sizeOperatorChoice);
        DestroyControl(valueSizer, sizeField);
        DestroyControl(valueSizer, sizeUnit);
    }
    if (!dateType) {
        DestroyControl(valueSizer, dateOperatorChoice);
        DestroyControl(valueSizer, startDate);
    }
    if (!range)
        DestroyControl(valueSizer, endDate);
    if (!nameType) {
        DestroyControl(valueSizer, nameOperatorChoice);
        DestroyControl(valueSizer, namesField);
    }
    if (type != int(RuleType::FolderName))
        DestroyControl(valueSizer, scopeChoice);

    const auto enable = [this](wxWindow* control) {
        control->Enable(!readOnly);
        return control;
    };
    if (type == int(RuleType::Extension) && !extensionsField) {
        extensionsField = new wxTextCtrl(this, wxID_ANY, FormatRuleList(rule->type, rule->extensions),
                                         wxDefaultPosition, wxSize(ListFieldWidth, -1));
        extensionsField->SetToolTip(LoadBrandingText(TextId::ExtensionsSeparatedByBlanksCommasOr));
        enable(extensionsField);
    }
    // One pointer stands for the group: the size controls are made and destroyed together, as are
    // the date operator with the first date and the name operator with the names.
    if (sizeType && !sizeField) {
        sizeOperatorChoice = MakeChoice(wxID_ANY, sizeTexts, rule->op == std::uint32_t(RuleOperator::Greater) ? 1 : 0);
        sizeField = new wxTextCtrl(this, wxID_ANY, wxString::Format("%lld", (long long)(rule->size / BytesPerKilobyte)),
                                   wxDefaultPosition, wxSize(SizeFieldWidth, -1));
        enable(sizeField);
        sizeUnit = new wxStaticText(this, wxID_ANY, LoadBrandingText(TextId::KB));
    }
    if (dateType && !startDate) {
        dateOperatorChoice = MakeChoice(DateOperatorId, dateTexts, DateOperatorSelection(rule->op));
        startDate = new wxDatePickerCtrl(this, wxID_ANY, RuleDate(rule->startDate), wxDefaultPosition,
                                         wxDefaultSize, wxDP_DROPDOWN | wxDP_SHOWCENTURY, wxDefaultValidator,
                                         L"datectrl");
        enable(startDate);
    }
    if (range && !endDate) {
        endDate = new wxDatePickerCtrl(this, wxID_ANY, RuleDate(rule->endDate), wxDefaultPosition, wxDefaultSize,
                                       wxDP_DROPDOWN | wxDP_SHOWCENTURY, wxDefaultValidator, L"datectrl");
        enable(endDate);
    }
    if (nameType && !namesField) {
        nameOperatorChoice = MakeChoice(wxID_ANY, nameTexts, NameOperatorSelection(rule->op));
        namesField = new wxTextCtrl(this, wxID_ANY, FormatRuleList(rule->type, rule->extensions), wxDefaultPosition,
                                    wxSize(ListFieldWidth, -1));
        namesField->SetToolTip(LoadBrandingText(TextId::NamesSeparatedByBlanks));
        enable(namesField);
    }
    if (type == int(RuleType::FolderName) && !scopeChoice)
        scopeChoice = MakeChoice(wxID_ANY, scopeTexts, (rule->op & AnyParentFolder) ? 1 : 0);

    // The value controls in their order; those that stayed keep what the
    // user typed.
    valueSizer->Clear(false);
    wxWindow* previous = typeChoice;
    // Skips controls the type does not have and chains the others behind typeChoice, so that the
    // Tab key follows the order on screen.
    const auto place = [&](wxWindow* control, int proportion) {
        if (!control)
            return;
        valueSizer->Add(control, proportion, wxALIGN_CENTRE_VERTICAL | wxRIGHT, 5);
        control->MoveAfterInTabOrder(previous);
        previous = control;
    };
    place(extensionsField, 1);
    place(sizeOperatorChoice, 0);
    place(sizeField, 0);
    place(sizeUnit, 0);
    place(dateOperatorChoice, 0);
    place(startDate, 0);
    place(endDate, 0);
    place(nameOperatorChoice, 0);
    place(namesField, 1);
    place(scopeChoice, 0);
    removeButton->MoveAfterInTabOrder(previous);
    addButton->MoveAfterInTabOrder(removeButton);
    Layout();
}

// Only the fields of the chosen type are written; what the rule holds for other types stays.
void BackupSetRulePanel::CommitRule()
{
    rule->include = includeChoice->GetSelection() == 0;
    rule->type = RuleType(typeChoice->GetSelection());
    switch (rule->type) {
    case RuleType::Extension:
        // The operator stays as it was.
        rule->extensions = SplitExtensions(extensionsField->GetValue());
        break;
    case RuleType::Size:
        rule->op = std::uint32_t(sizeOperatorChoice->GetSelection() == 1 ? RuleOperator::Greater : RuleOperator::Less);
        rule->size = ReadKilobytes(sizeField->GetValue()) * BytesPerKilobyte;
        break;
    case RuleType::Modified:
    case RuleType::Created:
        // Items 0, 1 and 2 stand for operators 1, 2 and 3.
        rule->op = std::uint32_t(dateOperatorChoice->GetSelection() + 1);
        rule->startDate = PickedDate(startDate);
        // Without a second picker the rule keeps the end date it had.
        if (endDate)
            rule->endDate = PickedDate(endDate);
        break;
    case RuleType::FileName:
    case RuleType::FolderName:
        rule->extensions = ParseQuotedList(namesField->GetValue());
        // The table gives the comparison alone, so the scope bit is added after it. For a file
        // name rule there is no scope choice and the bit stays clear.
        rule->op = NameOperators[nameOperatorChoice->GetSelection()];
        if (scopeChoice && scopeChoice->GetSelection() == 1)
            rule->op |= AnyParentFolder;
        break;
    }
}

// A sizer gives hidden windows no room, so the spacer takes it over: a control 60 wide and the gap
// of 5 become a spacer of 65.
void BackupSetRulePanel::HideAndOr()
{
    const wxSize room = andOrControl->GetBestSize();
    andOrControl->Hide();
    andOrSpacer->AssignSpacer(room.x + 5, room.y);
    Layout();
}

void BackupSetRulePanel::OnIncludeChange(wxCommandEvent&)
{
    rule->include = includeChoice->GetSelection() == 0;
}

// The type goes into the rule first, as BuildValueControls reads it from there. The operator is
// left alone until CommitRule, and the new choice shows its first item for a value it does not
// know.
void BackupSetRulePanel::OnTypeChange(wxCommandEvent&)
{
    rule->type = RuleType(typeChoice->GetSelection());
    BuildValueControls();
}

void BackupSetRulePanel::OnDateOperatorChange(wxCommandEvent&)
{
    // Written before the rebuild, which decides by the rule's operator whether the second date is
    // shown.
    rule->op = std::uint32_t(dateOperatorChoice->GetSelection() + 1);
    BuildValueControls();
}

void BackupSetRulePanel::OnAndOrChange(wxCommandEvent&)
{
    wxAndOrOpChangeEvent changed(GetId());
    changed.SetEventObject(this);
    // Queues a copy of the event, so it is handled after this handler has returned.
    AddPendingEvent(changed);
}
