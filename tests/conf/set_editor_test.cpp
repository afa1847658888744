// The backup-set editor in its real modal loop: the rows' groups as saved,
// a name another set has, the first rule from the placeholder, removing
// the first row, and the read-only form.
#include "client/settings/option_accessors.h"
#include "conf/app/tavro_configuration.h"
#include "conf/selection/backup_set_rule_panel.h"
#include "conf/selection/set_editor_frame.h"
#include "stores/selection/backup_set.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/modal_driver.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>

#include <vector>

namespace {

// Both ids have to equal the ones the editor gives its rule buttons, since FindWindow looks them
// up by number. After a change there the lookup returns null and Press fails.
constexpr int AddRuleId = 100;
constexpr int RemoveRuleId = 101;

// The button of id AddRuleId below window: the folder page's splitter has
// that id too.
wxWindow* AddRuleButton(wxWindow& window)
{
    // The search goes depth first in child order, and the cast passes over a window that has the
    // id without being a button.
    for (wxWindow* child : window.GetChildren()) {
        if (child->GetId() == AddRuleId && dynamic_cast<wxButton*>(child))
            return child;
        if (wxWindow* found = AddRuleButton(*child))
            return found;
    }
    return nullptr;
}

// A button pressed as the toolkit reports it: the click event, from the button.
void Press(wxWindow* button)
{
    // ASSERT leaves only this helper, so the test that called it goes on after the failure is
    // recorded.
    ASSERT_NE(button, nullptr);
    wxCommandEvent clicked(wxEVT_BUTTON, button->GetId());
    clicked.SetEventObject(button);
    // ProcessEvent runs the bound handlers before it returns, so a test can look at the rows
    // straight after Press.
    button->GetEventHandler()->ProcessEvent(clicked);
}

// The and/or choice picked as the user does: the selection, then its event.
void PickOr(BackupSetRulePanel* row, bool startsGroup)
{
    wxComboBox* choice = row->GetAndOrChoice();
    ASSERT_NE(choice, nullptr);
    // Entry 1 is "or" and entry 0 is "and". SetSelection sends no event by itself, so without the
    // one below the editor would not hear of the pick.
    choice->SetSelection(startsGroup ? 1 : 0);
    wxCommandEvent picked(wxEVT_COMBOBOX, choice->GetId());
    picked.SetEventObject(choice);
    choice->GetEventHandler()->ProcessEvent(picked);
}

// Takes the first text control among the row's direct children, so it depends on the extensions
// field being created before any other text control of the row.
wxTextCtrl* ExtensionsField(wxWindow* row)
{
    for (wxWindow* child : row->GetChildren()) {
        if (auto* field = dynamic_cast<wxTextCtrl*>(child))
            return field;
    }
    return nullptr;
}

BackupSetRule ExtensionRule(const wchar_t* extension, std::int32_t group)
{
    BackupSetRule rule;
    rule.extensions.Add(extension);
    rule.andOpGroup = group;
    return rule;
}

// Lists the group numbers in rule order, so one comparison checks both the numbering and the
// number of rules.
std::vector<std::int32_t> Groups(const BackupSet& set)
{
    std::vector<std::int32_t> groups;
    for (const BackupSetRule& rule : set.rules)
        groups.push_back(rule.andOpGroup);
    return groups;
}

class SetEditorTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        set.name = L"Documents";
    }

    // The editor works on this object itself: tests read its rules while the dialog is still open
    // as well as after it closes.
    BackupSet set;
};

// Groups are counted from 0 and each "or" row starts the next one. With "or" on b and d, a stays
// in 0, b starts 1, c joins b in 1 and d starts 2.
TEST_F(SetEditorTest, RowsJoinedByAndOrOrSaveAsNumberedGroups)
{
    // Advanced features give the rows an and/or choice even though the stored rules are all in
    // group 0.
    SetShowAdvancedFeatures(true);
    for (const wchar_t* extension : {L"a", L"b", L"c", L"d"})
        set.rules.push_back(ExtensionRule(extension, 0));
    SetEditorFrame editor(nullptr, set, false, {}, GetConfigurationApp().GetShellViewResources());
    const int result = DriveModal(editor, [&] {
        const auto& rows = editor.GetRows();
        ASSERT_EQ(rows.size(), 4u);
        // The first row does have a choice, but it stays hidden because no row comes before it to
        // be joined to.
        EXPECT_FALSE(rows[0]->GetAndOrChoice()->IsShown());
        PickOr(rows[1], true);
        PickOr(rows[3], true);
        // A group begins lower than a row joined by "and".
        wxYield();
        // Compares the gap above the "or" row 1 with the gap above the "and" row 2, and wants the
        // first to be more than 10 pixels larger.
        EXPECT_GT(rows[1]->GetPosition().y - rows[0]->GetRect().GetBottom(),
                  rows[2]->GetPosition().y - rows[1]->GetRect().GetBottom() + 10);
        Click(editor.FindWindow(wxID_SAVE));
    });
    EXPECT_EQ(result, wxID_SAVE);
    EXPECT_EQ(Groups(set), (std::vector<std::int32_t>{0, 1, 1, 2}));
    EXPECT_EQ(set.rules[3].extensions[0], "d");
}

// A row shows "or" when its group differs from that of the row before. Stored 0, 3, 3 gives "or"
// for b and "and" for c, and saving closes the gap in the numbers to 0, 1, 1.
TEST_F(SetEditorTest, StoredGroupsShowAsOrAndWithoutThemTheRowsOfferNoChoice)
{
    SetShowAdvancedFeatures(false);
    set.rules = {ExtensionRule(L"a", 0), ExtensionRule(L"b", 3), ExtensionRule(L"c", 3)};
    {
        // The block destroys this editor before the same set gets new rules and a second editor.
        SetEditorFrame editor(nullptr, set, false, {}, GetConfigurationApp().GetShellViewResources());
        const auto& rows = editor.GetRows();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[1]->GetAndOrChoice()->GetSelection(), 1);
        EXPECT_EQ(rows[2]->GetAndOrChoice()->GetSelection(), 0);
        EXPECT_EQ(editor.GetExclusionBox(), nullptr);
        EXPECT_EQ(DriveModal(editor, [&] { Press(editor.FindWindow(wxID_SAVE)); }), wxID_SAVE);
    }
    EXPECT_EQ(Groups(set), (std::vector<std::int32_t>{0, 1, 1}));

    set.rules = {ExtensionRule(L"a", 0), ExtensionRule(L"b", 0)};
    SetEditorFrame editor(nullptr, set, false, {}, GetConfigurationApp().GetShellViewResources());
    // Here the choice is not created at all, unlike the hidden one of a first row: advanced
    // features are off and no stored group needs showing.
    EXPECT_EQ(editor.GetRows()[1]->GetAndOrChoice(), nullptr);
    EXPECT_EQ(DriveModal(editor, [&] { Press(editor.FindWindow(wxID_SAVE)); }), wxID_SAVE);
    EXPECT_EQ(Groups(set), (std::vector<std::int32_t>{0, 0}));
}

TEST_F(SetEditorTest, ANameAnotherSetHasIsRefusedAndOneDifferingInCaseIsTaken)
{
    SetShowAdvancedFeatures(true);
    wxArrayString otherNames;
    otherNames.Add(L"Photos");
    otherNames.Add(L"Music");
    SetEditorFrame editor(nullptr, set, false, otherNames, GetConfigurationApp().GetShellViewResources());
    // Noted inside the loop, because after DriveModal the editor is closed and the refusal could
    // no longer be told from a save.
    bool stayedOpen = false;
    const int result = DriveModal(editor, [&] {
        // ChangeValue sends no text event, so saving has to read the name from the field.
        editor.GetNameField()->ChangeValue(L"Photos");
        editor.GetExclusionBox()->SetValue(true);
        Press(editor.FindWindow(wxID_SAVE));
        stayedOpen = editor.IsModal();
        editor.GetNameField()->ChangeValue(L"photos");
        Press(editor.FindWindow(wxID_SAVE));
    });
    EXPECT_TRUE(stayedOpen);
    // Exactly one message: the second save, with "photos", raised none.
    EXPECT_EQ(prompter.Prompts(), (std::vector<std::string>{"message t1563|t1564[Photos]"}));
    EXPECT_EQ(result, wxID_SAVE);
    EXPECT_EQ(set.name, "photos");
    // The tick was set before the refused save and has to survive it.
    EXPECT_TRUE(set.excluded);
}

TEST_F(SetEditorTest, TheFirstRuleComesFromThePlaceholderAndACopyFollowsTheClickedRow)
{
    SetShowAdvancedFeatures(true);
    SetEditorFrame editor(nullptr, set, false, {}, GetConfigurationApp().GetShellViewResources());
    const int result = DriveModal(editor, [&] {
        // The pointer stays valid after the press because the placeholder is hidden, not
        // destroyed; its visibility is checked again below.
        wxWindow* placeholderButton = AddRuleButton(editor);
        ASSERT_NE(placeholderButton, nullptr);
        EXPECT_TRUE(placeholderButton->IsShownOnScreen());
        Press(placeholderButton);
        ASSERT_EQ(editor.GetRows().size(), 1u);
        EXPECT_FALSE(placeholderButton->IsShownOnScreen());
        BackupSetRulePanel* first = editor.GetRows()[0];
        EXPECT_FALSE(first->GetAndOrChoice()->IsShown());
        // The new rule is in the set before anything is saved, with its defaults filled in.
        EXPECT_TRUE(set.rules[0].include);
        EXPECT_EQ(set.rules[0].type, RuleType::Extension);
        EXPECT_TRUE(set.rules[0].startDate.has_value());

        ExtensionsField(first)->ChangeValue(L"txt");
        Press(first->FindWindow(AddRuleId));
        ASSERT_EQ(editor.GetRows().size(), 2u);
        PickOr(editor.GetRows()[1], true);
        // A copy of the "or" row joins its group after it; the first row's
        // copy goes between them.
        Press(editor.GetRows()[1]->FindWindow(AddRuleId));
        // Row 1 is copied before row 0. The other way round, index 1 would already mean the first
        // row's copy instead of the "or" row.
        Press(editor.GetRows()[0]->FindWindow(AddRuleId));
        ASSERT_EQ(editor.GetRows().size(), 4u);
        EXPECT_EQ(editor.GetRows()[3]->GetAndOrChoice()->GetSelection(), 1);
        Press(editor.FindWindow(wxID_SAVE));
    });
    EXPECT_EQ(result, wxID_SAVE);
    ASSERT_EQ(set.rules.size(), 4u);
    for (const BackupSetRule& rule : set.rules) {
        ASSERT_EQ(rule.extensions.size(), 1u);
        EXPECT_EQ(rule.extensions[0], "txt");
    }
    // The rows are now first, its copy, the "or" row and its copy. The last one kept the "or"
    // choice, so it starts group 2 after group 1.
    EXPECT_EQ(Groups(set), (std::vector<std::int32_t>{0, 0, 1, 2}));
}

TEST_F(SetEditorTest, RemovingTheFirstRowMakesTheNextAnAndRowAndTheLastBringsThePlaceholder)
{
    SetShowAdvancedFeatures(true);
    set.rules = {ExtensionRule(L"a", 0), ExtensionRule(L"b", 1)};
    SetEditorFrame editor(nullptr, set, false, {}, GetConfigurationApp().GetShellViewResources());
    const int result = DriveModal(editor, [&] {
        // Rule b was in group 1. Once a is gone it is the first row, so its choice falls back to
        // "and", is hidden, and b is saved in group 0.
        Press(editor.GetRows()[0]->FindWindow(RemoveRuleId));
        ASSERT_EQ(editor.GetRows().size(), 1u);
        EXPECT_EQ(editor.GetRows()[0]->GetAndOrChoice()->GetSelection(), 0);
        EXPECT_FALSE(editor.GetRows()[0]->GetAndOrChoice()->IsShown());
        EXPECT_EQ(set.rules[0].extensions[0], "b");
        Press(editor.FindWindow(wxID_SAVE));
    });
    EXPECT_EQ(result, wxID_SAVE);
    EXPECT_EQ(Groups(set), (std::vector<std::int32_t>{0}));

    SetEditorFrame again(nullptr, set, false, {}, GetConfigurationApp().GetShellViewResources());
    DriveModal(again, [&] {
        Press(again.GetRows()[0]->FindWindow(RemoveRuleId));
        EXPECT_TRUE(again.GetRows().empty());
        // With no row left, the only add button to be found is the placeholder's.
        EXPECT_TRUE(AddRuleButton(again)->IsShownOnScreen());
        Press(again.FindWindow(wxID_CANCEL));
    });
    // Cancel does not bring the rule back, since the removal was made in the set itself.
    EXPECT_TRUE(set.rules.empty());
}

TEST_F(SetEditorTest, AReadOnlySetCanOnlyBeLeft)
{
    SetShowAdvancedFeatures(true);
    set.rules = {ExtensionRule(L"a", 0)};
    SetEditorFrame editor(nullptr, set, true, {}, GetConfigurationApp().GetShellViewResources());
    EXPECT_FALSE(editor.GetNameField()->IsEnabled());
    EXPECT_FALSE(editor.GetExclusionBox()->IsEnabled());
    EXPECT_FALSE(editor.FindWindow(wxID_SAVE)->IsEnabled());
    // IsEnabled is also false when a parent window is disabled, so this holds whether the button
    // or its whole row is switched off.
    EXPECT_FALSE(editor.GetRows()[0]->FindWindow(AddRuleId)->IsEnabled());
    EXPECT_TRUE(editor.FindWindow(wxID_CANCEL)->IsEnabled());
    EXPECT_EQ(DriveModal(editor, [&] { Click(editor.FindWindow(wxID_CANCEL)); }), wxID_CANCEL);
}

} // namespace
