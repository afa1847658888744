// One rule row of the set editor over a rule: what its fields write into
// the rule, the value controls of each type, the choices that change the
// rule at once, the and/or event, and a read-only row.
#include "conf/selection/backup_set_rule_panel.h"
#include "conf/selection/selection_events.h"
#include "stores/selection/backup_set_rule.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/modal_driver.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/datectrl.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <limits>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The ids must match those the row gives its controls: Pick finds a control by id, and an id the
// row doesn't have gives it a null pointer.
constexpr int AndOrId = 102;
constexpr int TypeId = 104;
constexpr int DateOperatorId = 105;

// Turns the wxArrayString into UTF-8 strings that compare with a plain vector and print readably
// when an expectation fails.
std::vector<std::string> Strings(const wxArrayString& list)
{
    std::vector<std::string> strings;
    for (const wxString& item : list)
        strings.push_back(item.utf8_string());
    return strings;
}

class RulePanelTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        host = new wxFrame(nullptr, wxID_ANY, "rules", wxDefaultPosition, wxSize(900, 120));
        host->SetSizer(new wxBoxSizer(wxVERTICAL));
        host->Show();
    }

    BackupSetRulePanel* MakeRow(bool readOnly = false, bool showAndOr = true)
    {
        // The old row was given the same rule, so it goes first; two live rows would both write
        // into it.
        if (row)
            row->Destroy();
        // The row works on the fixture's own rule through this pointer. A test may assign a new
        // value to rule, but a row already made has built its controls from the old one, so
        // MakeRow comes after the assignment.
        row = new BackupSetRulePanel(host, &rule, readOnly, showAndOr);
        host->GetSizer()->Add(row, 0, wxEXPAND);
        host->Layout();
        return row;
    }

    // The row's children of one class, in their order.
    template <typename Control>
    std::vector<Control*> Children() const
    {
        std::vector<Control*> found;
        for (wxWindow* child : row->GetChildren()) {
            // A control marked for deletion can still be in the child list. Counting it would
            // spoil the counts taken right after a Pick that replaces controls.
            if (auto* control = dynamic_cast<Control*>(child); control && !child->IsBeingDeleted())
                found.push_back(control);
        }
        return found;
    }

    // For a row without a text field, such as a date rule, at() throws instead of reading past the
    // end.
    wxTextCtrl* Field() const { return Children<wxTextCtrl>().at(0); }

    // Picks item of a choice as the user does: the selection, then its event.
    void Pick(wxComboBox* choice, int item) const
    {
        // SetSelection sends no event in wxWidgets, so the event is built by hand. The selection
        // is set first, so a handler finds the same item in the control as in the event.
        choice->SetSelection(item);
        wxCommandEvent picked(wxEVT_COMBOBOX, choice->GetId());
        picked.SetEventObject(choice);
        picked.SetInt(item);
        // ProcessEvent runs the handler before it returns, which lets tests check the rule right
        // after Pick.
        choice->GetEventHandler()->ProcessEvent(picked);
    }
    void Pick(int id, int item) const { Pick(dynamic_cast<wxComboBox*>(row->FindWindow(id)), item); }

    wxFrame* host = nullptr;
    BackupSetRule rule;
    BackupSetRulePanel* row = nullptr;
};

TEST_F(RulePanelTest, CommitRuleReadsEachFieldAsTheRuleNeedsIt)
{
    // The largest whole number of kilobytes that fits: dividing and multiplying by 1024 drops the
    // remainder and gives 9223372036854774784. A typed number too large for the type is expected
    // to stop there, with its sign kept.
    constexpr std::int64_t largestSize = std::numeric_limits<std::int64_t>::max() / 1024 * 1024;
    // An empty entry in front of or between others is kept, as between txt and doc in the first
    // case, while delimiters at the end add none. A size is typed in kilobytes and read up to the
    // first character that isn't part of the number: "12abc" is 12 * 1024 = 12288, and "abc" is 0.
    const struct {
        RuleType type;
        const char* text;
        std::vector<std::string> strings;
        std::int64_t size;
    } cases[] = {
        {RuleType::Extension, ".txt, *.doc;pdf", {"txt", "", "doc", "pdf"}, 0},
        {RuleType::Extension, "*.", {"*."}, 0},
        {RuleType::Extension, ";txt", {"", "txt"}, 0},
        {RuleType::Extension, "txt;, ", {"txt"}, 0},
        {RuleType::Extension, " ;, ", {}, 0},
        {RuleType::Extension, "", {}, 0},
        {RuleType::FileName, "\"My Documents\" a  b", {"My Documents", "a", "b"}, 0},
        {RuleType::FolderName, "", {}, 0},
        {RuleType::Size, "1", {}, 1024},
        {RuleType::Size, "  -3 KB", {}, -3072},
        {RuleType::Size, "12abc", {}, 12288},
        {RuleType::Size, "abc", {}, 0},
        {RuleType::Size, "1234567890123456789012345", {}, largestSize},
        {RuleType::Size, "-1234567890123456789012345", {}, -largestSize},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        // A fresh rule in each round keeps the strings or size of the last case from passing for
        // the result of this one.
        rule = BackupSetRule();
        rule.type = test.type;
        MakeRow();
        Field()->ChangeValue(test.text);
        row->CommitRule();
        // Both values are checked in each case, so a text rule must leave the size at 0 and a size
        // rule must leave the list empty.
        EXPECT_EQ(Strings(rule.extensions), test.strings);
        EXPECT_EQ(rule.size, test.size);
    }
}

// Sends the first text of the table above as key strokes, where the other tests set the field's
// value directly.
TEST_F(RulePanelTest, TypedExtensionsAreSplitAtTheDelimiters)
{
    MakeRow();
    ASSERT_TRUE(Click(Field()));
    wxUIActionSimulator().Text(".txt, *.doc;pdf");
    // Simulated keys arrive through the event loop, so the whole text must be in the field before
    // CommitRule reads it.
    ASSERT_TRUE(Pump([&] { return Field()->GetValue() == ".txt, *.doc;pdf"; }, 10s)) << Field()->GetValue();
    row->CommitRule();
    EXPECT_EQ(Strings(rule.extensions), (std::vector<std::string>{"txt", "", "doc", "pdf"}));
}

TEST_F(RulePanelTest, ANameWithABlankIsQuotedWhenShownAgain)
{
    rule.InitListRule(RuleType::FileName, 0, wxArrayString(), 0, true);
    MakeRow();
    Field()->ChangeValue("\"My Documents\" a b");
    row->CommitRule();
    // The second row is built from the committed list of three names. Without quotes around the
    // first, the field would read as four names at the next commit.
    MakeRow();
    EXPECT_EQ(Field()->GetValue(), "\"My Documents\" a b");
}

TEST_F(RulePanelTest, ASizeShowsWholeKilobytesAndIsStoredAsThem)
{
    // 1536 bytes are one and a half kilobytes: the field shows 1, and committing it untouched
    // stores 1 * 1024 = 1024.
    rule.InitSizeRule(RuleOperator::Greater, 1536, 0, true);
    MakeRow();
    EXPECT_EQ(Field()->GetValue(), "1");
    row->CommitRule();
    EXPECT_EQ(rule.size, 1024);
    EXPECT_EQ(rule.op, std::uint32_t(RuleOperator::Greater));
}

TEST_F(RulePanelTest, EachTypeHasItsValueControlsAndTheTypeIsWrittenAtOnce)
{
    const struct {
        RuleType type;
        size_t choices; // the row's own three included
        size_t fields;
        size_t datePickers;
        size_t texts;   // the unit, beside the row's "and" when there is no choice
    } cases[] = {
        {RuleType::Extension, 3, 1, 0, 0}, {RuleType::Size, 4, 1, 0, 1},     {RuleType::Modified, 4, 0, 1, 0},
        {RuleType::Created, 4, 0, 1, 0},   {RuleType::FileName, 4, 1, 0, 0}, {RuleType::FolderName, 5, 1, 0, 0},
    };
    // One row goes through all the types, so each round also checks that the controls of the type
    // before are gone.
    MakeRow();
    for (const auto& test : cases) {
        SCOPED_TRACE(int(test.type));
        // The enum value serves as the item's index, so the type choice must list the types in the
        // order of RuleType.
        Pick(TypeId, int(test.type));
        EXPECT_EQ(rule.type, test.type);
        EXPECT_EQ(Children<wxComboBox>().size(), test.choices);
        EXPECT_EQ(Children<wxTextCtrl>().size(), test.fields);
        EXPECT_EQ(Children<wxDatePickerCtrl>().size(), test.datePickers);
        EXPECT_EQ(Children<wxStaticText>().size(), test.texts);
    }
}

TEST_F(RulePanelTest, TheThirdDateComparisonAddsTheEndDateAndLeavingItRemovesIt)
{
    rule.type = RuleType::Modified;
    rule.op = std::uint32_t(RuleOperator::Less);
    MakeRow();
    ASSERT_EQ(Children<wxDatePickerCtrl>().size(), 1u);
    EXPECT_EQ(Children<wxDatePickerCtrl>()[0]->GetName(), "datectrl");
    // Item 2 is Between and item 1 is Greater. The pickers are fetched anew after each pick, as
    // the change of comparison adds or removes one.
    Pick(DateOperatorId, 2);
    EXPECT_EQ(rule.op, std::uint32_t(RuleOperator::Between));
    EXPECT_EQ(Children<wxDatePickerCtrl>().size(), 2u);
    Pick(DateOperatorId, 1);
    EXPECT_EQ(rule.op, std::uint32_t(RuleOperator::Greater));
    EXPECT_EQ(Children<wxDatePickerCtrl>().size(), 1u);
}

TEST_F(RulePanelTest, AnExtensionRuleKeepsItsOperator)
{
    // The operator holds the comparison and the AnyParentFolder bit together. An extension row has
    // no control for either, so CommitRule must leave both as the folder rule had them.
    rule.InitListRule(RuleType::FolderName, std::uint32_t(RuleOperator::BeginsWith) | AnyParentFolder,
                      wxArrayString(), 0, true);
    MakeRow();
    Pick(TypeId, int(RuleType::Extension));
    Field()->ChangeValue("txt");
    row->CommitRule();
    EXPECT_EQ(rule.type, RuleType::Extension);
    EXPECT_EQ(rule.op, std::uint32_t(RuleOperator::BeginsWith) | AnyParentFolder);
}

TEST_F(RulePanelTest, AFolderRuleTakesTheComparisonAndTheScope)
{
    rule.InitListRule(RuleType::FolderName, 0, wxArrayString(), 0, true);
    MakeRow();
    // The pointers serve for the whole test, which relies on these picks and the commit not
    // rebuilding the choices.
    const std::vector<wxComboBox*> choices = Children<wxComboBox>();
    ASSERT_EQ(choices.size(), 5u);
    // and/or, include, type, comparison, scope
    Pick(choices[3], 2);
    Pick(choices[4], 1);
    Field()->ChangeValue("tmp");
    row->CommitRule();
    EXPECT_EQ(rule.op, std::uint32_t(RuleOperator::BeginsWith) | AnyParentFolder);
    // Scope item 0 takes the AnyParentFolder bit away again and leaves the bare comparison.
    // Include is checked before the commit, the operator after it.
    Pick(choices[4], 0);
    Pick(choices[1], 1);
    EXPECT_FALSE(rule.include);
    row->CommitRule();
    EXPECT_EQ(rule.op, std::uint32_t(RuleOperator::BeginsWith));
}

TEST_F(RulePanelTest, AChangedAndOrChoiceIsPostedWithTheRowsId)
{
    MakeRow();
    std::vector<int> ids;
    host->Bind(wxEVT_AND_OR_OP_CHANGE, [&](wxAndOrOpChangeEvent& event) { ids.push_back(event.GetId()); });
    Pick(AndOrId, 1);
    // The event is posted, not handled within Pick, so the loop must run before the id arrives.
    ASSERT_TRUE(Pump([&] { return !ids.empty(); }, 10s));
    EXPECT_EQ(ids, std::vector<int>{row->GetId()});
    ASSERT_NE(row->GetAndOrChoice(), nullptr);
    EXPECT_EQ(row->GetAndOrChoice()->GetSelection(), 1);
}

TEST_F(RulePanelTest, WithoutTheChoiceTheRowSaysAndAndTheFirstRowKeepsItsRoom)
{
    MakeRow(false, false);
    EXPECT_EQ(row->GetAndOrChoice(), nullptr);
    ASSERT_EQ(Children<wxStaticText>().size(), 1u);
    wxStaticText* andText = Children<wxStaticText>()[0];
    EXPECT_EQ(andText->GetLabel(), "t1565");
    const int includeLeft = row->FindWindow(103)->GetPosition().x;
    // Hiding the text must not move the include choice, or the first row would no longer line up
    // with the rows below it.
    row->HideAndOr();
    EXPECT_FALSE(andText->IsShown());
    EXPECT_EQ(row->FindWindow(103)->GetPosition().x, includeLeft);
}

TEST_F(RulePanelTest, AReadOnlyRowDisablesEveryControl)
{
    for (RuleType type : {RuleType::Extension, RuleType::Size, RuleType::Created, RuleType::FolderName}) {
        SCOPED_TRACE(int(type));
        rule = BackupSetRule();
        rule.type = type;
        // Between is the comparison with an end date, so the Created row is tried with it; the
        // other types get the same value.
        rule.op = std::uint32_t(RuleOperator::Between);
        MakeRow(true, true);
        for (wxWindow* child : row->GetChildren()) {
            if (!dynamic_cast<wxStaticText*>(child)) {
                EXPECT_FALSE(child->IsEnabled()) << child->GetClassInfo()->GetClassName();
            }
        }
        // The loop can't notice a control that is missing; asking for these two by id requires
        // them to be there.
        EXPECT_FALSE(row->FindWindow(100)->IsEnabled());
        EXPECT_FALSE(row->FindWindow(101)->IsEnabled());
    }
}

} // namespace
