// The list of backup sets over a real selection model: what each row shows,
// switching sets by their check box and by keys, and making, editing and
// deleting sets through the editor and the evaluation wait.
#include "client/settings/option_accessors.h"
#include "client/text/size_formatting.h"
#include "conf/app/tavro_configuration.h"
#include "conf/selection/backup_set_rule_panel.h"
#include "conf/selection/selection_events.h"
#include "conf/selection/set_editor_frame.h"
#include "conf/selection/set_list.h"
#include "conf/selection/set_list_pane.h"
#include "conf/selection/set_wait.h"
#include "conf/selection/type_ahead_keys.h"
#include "tests/conf/model_fixture.h"
#include "tests/conf/support/modal_driver.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace {

// Row numbers after sorting by name. The store keeps the order of insertion, so Forced is row 1
// but sets[3], and Pictures is row 2 but sets[1].
enum Row { Documents, Forced, Pictures, Temporary };

class SetListTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        SetShowAdvancedFeatures(true);
        // Sizes are chosen so that sums tell the files apart: the two txt files make 30 bytes, and
        // c.doc brings the folder to 70.
        MakeFile("data/docs/a.txt", 10);
        MakeFile("data/docs/b.txt", 20);
        MakeFile("data/docs/c.doc", 40);
        MakeFile("data/pics/p.jpg", 100);
        MakeFile("data/tmp/t.tmp", 7);
        MakeFile("data/forced/f.dat", 100);
        // Items and rules name their set by its number in insertion order. Only Documents has a
        // rule, which limits it to txt files; the other sets take their folder whole.
        MakeConf("INSERT INTO sets VALUES('g1','Documents',1,1,0,0,0);\n"
                 "INSERT INTO fsitems VALUES(1,1,'C:\\data\\docs');\n"
                 "INSERT INTO rules(set_id,include,type,operator,extensions,size,and_op_group) "
                 "VALUES(1,1,0,0,'txt',0,0);\n"
                 "INSERT INTO sets VALUES('g2','Pictures',1,0,0,0,0);\n"
                 "INSERT INTO fsitems VALUES(2,1,'C:\\data\\pics');\n"
                 "INSERT INTO sets VALUES('g3','Temporary',1,1,1,0,0);\n"
                 "INSERT INTO fsitems VALUES(3,1,'C:\\data\\tmp');\n"
                 "INSERT INTO sets VALUES('g4','Forced',1,1,0,1,1);\n"
                 "INSERT INTO fsitems VALUES(4,1,'C:\\data\\forced');\n");
        // The model's start scans the sets into the scan cache.
        SetSetScan(true);
        Open();
        // Waits for the scan to finish, so that the counts are there before the list reads them.
        ASSERT_TRUE(WaitIdle());
        // The test program's start-up makes no check boxes.
        if (!GetConfigurationApp().GetStateImageList())
            GetConfigurationApp().CreateStateImageList();
        auto* column = new wxBoxSizer(wxVERTICAL);
        top->SetSizer(column);
        list = new SetList(top, 101, &store->GetSets(), model.get(), false,
                           GetConfigurationApp().GetShellViewResources());
        column->Add(list, 1, wxEXPAND);
        top->SetSize(600, 300);
        top->Layout();
        // These events can arrive after the call that caused them has returned, so tests wait for
        // the counters with Pump.
        top->Bind(wxEVT_SET_LIST_CHANGE, [this](wxSetListChangeEvent&) { ++changes; });
        top->Bind(wxEVT_SET_UPDATED, [this](wxSetUpdatedEvent& event) { updatedRows.push_back(event.GetRow()); });
        // Rows by name, as a first new set would sort them.
        list->Resort();
    }

    // Runs even when an ASSERT in SetUp failed, which is why the list may still be null here.
    void TearDown() override
    {
        // Its rows point into the store.
        if (list)
            list->Destroy();
        ModelTest::TearDown();
    }

    // Compares the whole text of column 0 and returns -1 when no row has that name.
    long RowNamed(const wxString& name) const
    {
        for (long row = 0; row < list->GetItemCount(); ++row) {
            if (list->GetItemText(row) == name)
                return row;
        }
        return -1;
    }
    std::string Text(long row, int column) const { return list->GetItemText(row, column).utf8_string(); }
    int StateImage(long row) const { return StateImageOf(*list, row); }
    // Only declared here, because its body needs StateImageProbe, which is defined further down.
    static int StateImageOf(SetList& shown, long row);
    // Sets just the selected state. Keys go to the focused window, so a test that presses them
    // calls SetFocus as well.
    void Select(long row) const { list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED); }

    // The dialogs of a new or edited set answered as a user would: edit
    // runs inside the editor's real modal loop before its save, and the
    // evaluation really runs.
    void AnswerEditorAndWait(const std::function<void(SetEditorFrame&)>& edit)
    {
        // The answers are used in order, the first for the editor and the second for the wait. A
        // change that needs no evaluation leaves the second unused.
        prompter.Answer({wxID_SAVE, wxID_OK});
        // The callback is stored and runs after this method has returned, so edit is captured by
        // value; a reference would dangle.
        prompter.OnDialog([edit](wxDialog& dialog) {
            if (auto* editor = dynamic_cast<SetEditorFrame*>(&dialog)) {
                DriveModal(*editor, [editor, edit] {
                    edit(*editor);
                    wxCommandEvent save(wxEVT_BUTTON, wxID_SAVE);
                    save.SetEventObject(editor->FindWindow(wxID_SAVE));
                    editor->FindWindow(wxID_SAVE)->GetEventHandler()->ProcessEvent(save);
                });
            } else if (auto* wait = dynamic_cast<SetWait*>(&dialog)) {
                // Showing the wait for real makes the evaluation run, so the counts checked later
                // are computed ones.
                EXPECT_EQ(wait->ShowModal(), wxID_OK);
            }
        });
    }

    SetList* list = nullptr;
    int changes = 0;
    std::vector<int> updatedRows;
};

// What the list shows in column 0 is a composite; the state image it was
// made from is what the list asked for.
class StateImageProbe : public SetList {
public:
    using SetList::OnGetItemAttr;
    using SetList::OnGetItemOverlayImage;
    using SetList::OnGetItemStateImage;
    using SetList::OnGetItemToolTip;
};

int SetListTest::StateImageOf(SetList& shown, long row)
{
    return static_cast<StateImageProbe&>(shown).OnGetItemStateImage(row);
}

TEST_F(SetListTest, RowsShowTheSetsCountsCheckStatesAndTooltips)
{
    ASSERT_EQ(list->GetItemCount(), 4);
    auto& probe = static_cast<StateImageProbe&>(*list);
    // State images seen in these tests are 2 for unchecked, 3 for partly checked, 4 for checked
    // and 7 for checked but disabled. The overlay is 1 for the selected sets and 0 for Pictures,
    // which is not selected.
    const struct {
        const char* name;
        const char* files;
        std::int64_t bytes;
        int stateImage;
        int overlay;
        const char* tooltip;
    } rows[] = {
        {"Documents", "2", 30, 4, 1, "t1294[Documents|t1296|t1299]"},
        // Selected by the server: checked and disabled.
        {"Forced", "1", 100, 7, 1, "t1294[Forced|t1296|t1299]"},
        {"Pictures", "1", 100, 2, 0, "t1294[Pictures|t1298|t1300]"},
        // An exclusion set counts nothing.
        {"Temporary", "0", 0, 4, 1, "t1295[Temporary|t1301]"},
    };
    for (long row = 0; row < 4; ++row) {
        SCOPED_TRACE(rows[row].name);
        EXPECT_EQ(Text(row, 0), rows[row].name);
        EXPECT_EQ(Text(row, 1), rows[row].files);
        EXPECT_EQ(Text(row, 2), FormatByteSize(rows[row].bytes, false).utf8_string());
        EXPECT_EQ(probe.OnGetItemStateImage(row), rows[row].stateImage);
        EXPECT_EQ(probe.OnGetItemOverlayImage(row), rows[row].overlay);
        // Texts come out as their ids with the inserted parts in brackets, so the whole
        // composition of a tooltip can be compared.
        EXPECT_EQ(probe.OnGetItemToolTip(row).utf8_string(), rows[row].tooltip);
    }
    ASSERT_NE(probe.OnGetItemAttr(Temporary), nullptr);
    EXPECT_EQ(probe.OnGetItemAttr(Temporary)->GetTextColour(), *wxRED);
    // A null attribute means the row keeps the list's default look; only the exclusion set needs
    // its own colour.
    EXPECT_EQ(probe.OnGetItemAttr(Documents), nullptr);

    SetOption(L"tooltips", 0);
    list->RefreshRowCount();
    EXPECT_TRUE(probe.OnGetItemToolTip(Documents).empty());

    // Without advanced features the exclusion set is not listed.
    SetShowAdvancedFeatures(false);
    list->RefreshRowCount();
    EXPECT_EQ(list->GetItemCount(), 3);
}

// A user who may not look into the Data folder is told the counts are
// hidden from him, not that every set is empty.
TEST_F(SetListTest, CountsClosedToTheUserAreSaidToBeHidden)
{
    ShellViewResources closed = GetConfigurationApp().GetShellViewResources();
    // The flag is set in a copy of the resources, so the fixture's own list keeps showing its
    // counts.
    closed.setCountsClosed = true;
    auto* hidden = new SetList(list->GetParent(), 102, &store->GetSets(), model.get(), false, closed);
    ASSERT_EQ(hidden->GetItemCount(), 4);
    // Documents comes first both in the store and by name, so this list can be read without a
    // Resort.
    EXPECT_EQ(hidden->GetItemText(Documents, 0), "Documents");
    EXPECT_EQ(hidden->GetItemText(Documents, 1), "t1867");
    EXPECT_EQ(hidden->GetItemText(Documents, 2), "t1867");
}

TEST_F(SetListTest, TheCheckBoxSwitchesASetAndAPartlySelectedSetIsSelectedWhole)
{
    // The total over all selected sets. Documents adds two files to it, a.txt and b.txt, which is
    // the difference checked after the click.
    const std::int64_t before = Files();
    wxRect icon;
    ASSERT_TRUE(list->GetItemRect(Documents, icon, wxLIST_RECT_ICON));
    // A click on the check box, at its left half.
    wxUIActionSimulator mouse;
    const wxPoint target = list->ClientToScreen(wxPoint(icon.x + 4, icon.y + icon.height / 2));
    mouse.MouseMove(target);
    // The pointer moves asynchronously, and a click sent too early would land at its old place.
    ASSERT_TRUE(Pump([&] { return wxGetMousePosition() == target; }));
    mouse.MouseClick();
    ASSERT_TRUE(Pump([&] { return changes == 1; }));
    EXPECT_FALSE(store->GetSets().sets[0].selected);
    EXPECT_EQ(StateImage(Documents), 2);
    // The check box changes at once, but the model counts in the background, so the total is read
    // only when it is idle.
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Files(), before - 2);

    // On again, then one of its files deselected: partly checked, and Enter
    // selects the rest instead of switching the set off.
    Select(Documents);
    list->SetFocus();
    ASSERT_TRUE(PressKey(list, WXK_RETURN));
    ASSERT_TRUE(Pump([&] { return changes == 2; }));
    model->DeselectFile(L"C:\\data\\docs\\a.txt", true);
    // With a.txt deselected and b.txt still selected the set is partly checked, without a change
    // event from the list.
    EXPECT_EQ(StateImage(Documents), 3);
    ASSERT_TRUE(PressKey(list, WXK_SPACE));
    ASSERT_TRUE(Pump([&] { return changes == 3; }));
    EXPECT_TRUE(store->GetSets().sets[0].selected);
    // From the partly checked state the key goes to checked, not to unchecked, and the file count
    // returns to where it began.
    EXPECT_EQ(StateImage(Documents), 4);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Files(), before);

    // A set the server selects stays as it is.
    Select(Forced);
    ASSERT_TRUE(PressKey(list, WXK_RETURN));
    // An event that must not come cannot be waited for, so it is given 200 ms to show up.
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(store->GetSets().sets[3].selected);
}

// A space is either part of a name being typed or the key that toggles a row, and the key noted
// last decides which.
TEST(TypeAheadKeysTest, ASpaceAfterALetterSearchesAndAfterASpecialKeyToggles)
{
    TypeAheadKeys keys;
    // With no key noted yet a space toggles.
    EXPECT_FALSE(keys.SpaceContinuesSearch());
    keys.NoteKey('d');
    EXPECT_TRUE(keys.SpaceContinuesSearch());
    keys.NoteKey(WXK_TAB);
    EXPECT_FALSE(keys.SpaceContinuesSearch());
    keys.NoteKey(WXK_DOWN);
    EXPECT_FALSE(keys.SpaceContinuesSearch());
}

TEST_F(SetListTest, ANewSetIsNamedByTheFirstFreeNumberEvaluatedAndSelected)
{
    // Takes the first automatic name by writing it into the store, past the list, hence the
    // Reload. The next new set is then offered number 2.
    store->GetSets().sets[1].name = L"t1306[1]";
    list->Reload();
    AnswerEditorAndWait([](SetEditorFrame& editor) {
        EXPECT_EQ(editor.GetNameField()->GetValue(), "t1306[2]");
        editor.GetNameField()->ChangeValue(L"Alpha");
    });
    list->NewSet();
    ASSERT_EQ(prompter.Prompts().size(), 2u);
    EXPECT_EQ(prompter.Prompts()[0], "dialog SetEditorFrame|t1558[t1002]");
    // rfind with position 0 finds the text only at the very start, so this is a test for the
    // prefix.
    EXPECT_EQ(prompter.Prompts()[1].rfind("dialog SetWait|", 0), 0u);
    ASSERT_EQ(store->GetSets().sets.size(), 5u);
    // The store appends the new set at its end while the list sorts it to row 0, so the two
    // positions differ.
    EXPECT_EQ(store->GetSets().sets.back().name, "Alpha");
    EXPECT_TRUE(store->GetSets().sets.back().selected);
    EXPECT_EQ(list->GetItemCount(), 5);
    // Sorted by name, the new row first and chosen.
    EXPECT_EQ(Text(0, 0), "Alpha");
    // Starting from -1, GetNextItem returns the first selected row.
    EXPECT_EQ(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 0);
    ASSERT_TRUE(Pump([&] { return changes == 1; }));

    // A cancelled editor adds nothing.
    prompter.Answer({wxID_CANCEL});
    // Removes the callback, so the dialog is answered with the queued wxID_CANCEL and no editor
    // loop runs.
    prompter.OnDialog(nullptr);
    list->NewSet();
    EXPECT_EQ(store->GetSets().sets.size(), 5u);
}

// The rule for txt gives 10 + 20 bytes in two files. With "or" doc added, c.doc joins them, which
// makes three files and 70 bytes.
TEST_F(SetListTest, AnEditedRuleIsEvaluatedAndARenameIsStoredWithoutIt)
{
    AnswerEditorAndWait([](SetEditorFrame& editor) {
        BackupSetRulePanel* row = editor.GetRows().at(0);
        // 100 is the id of the row's add button. The press copies the row, so row 1 starts out
        // with the extension txt.
        wxCommandEvent add(wxEVT_BUTTON, 100);
        add.SetEventObject(row->FindWindow(100));
        row->FindWindow(100)->GetEventHandler()->ProcessEvent(add);
        // Joined by "or": files with either extension.
        editor.GetRows().at(1)->GetAndOrChoice()->SetSelection(1);
        // Neither this change nor the selection above sends an event, so saving has to take both
        // from the controls.
        for (wxWindow* child : editor.GetRows().at(1)->GetChildren()) {
            if (auto* field = dynamic_cast<wxTextCtrl*>(child))
                field->ChangeValue(L"doc");
        }
    });
    list->EditSet(Documents);
    EXPECT_EQ(prompter.Prompts().size(), 2u);
    // The update event comes later than EditSet's return, and its row tells the owner which line
    // to read again.
    ASSERT_TRUE(Pump([&] { return updatedRows.size() == 1; }));
    EXPECT_EQ(updatedRows[0], int(Documents));
    EXPECT_EQ(Text(Documents, 1), "3");
    EXPECT_EQ(Text(Documents, 2), FormatByteSize(70, false).utf8_string());
    EXPECT_EQ(store->GetSets().sets[0].rules.size(), 2u);

    AnswerEditorAndWait([](SetEditorFrame& editor) { editor.GetNameField()->ChangeValue(L"Papers"); });
    list->EditSet(Documents);
    // Prompts add up over the test: two from the first edit, and one more for the editor alone.
    EXPECT_EQ(prompter.Prompts().size(), 3u) << "a rename needs no evaluation";
    EXPECT_EQ(store->GetSets().sets[0].name, "Papers");
    // By name, Papers would belong after Forced. It is still in row 0, so an edit does not sort
    // the list again.
    EXPECT_EQ(RowNamed(L"Papers"), long(Documents));
}

TEST_F(SetListTest, DeleteAsksAndTheOwnerHearsWhichRowIsChosenAfterwards)
{
    std::vector<wxEventType> selections;
    // Skip lets the event go on to other handlers, so that listening here changes nothing.
    top->Bind(wxEVT_LIST_ITEM_SELECTED, [&](wxListEvent& event) { selections.push_back(event.GetEventType()); event.Skip(); });
    top->Bind(wxEVT_LIST_ITEM_DESELECTED, [&](wxListEvent& event) { selections.push_back(event.GetEventType()); event.Skip(); });
    prompter.Answer({wxID_NO});
    list->DeleteSet(Pictures);
    EXPECT_EQ(prompter.Prompts(), (std::vector<std::string>{"message t1307|t1308[Pictures]"}));
    EXPECT_EQ(list->GetItemCount(), 4);

    // Drops what came before, so the events checked below belong to the confirmed deletion.
    selections.clear();
    prompter.Answer({wxID_YES});
    list->DeleteSet(Pictures);
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(RowNamed(L"Pictures"), -1);
    EXPECT_EQ(store->GetSets().sets.size(), 3u);
    // back() on an empty vector is undefined, so the test has to stop here if no event came.
    ASSERT_FALSE(selections.empty());
    // The last event must say that nothing is selected; otherwise the owner would go on showing
    // the deleted row.
    EXPECT_EQ(selections.back(), wxEVT_LIST_ITEM_DESELECTED);
    // One change in all: the deletion answered with No reported none.
    ASSERT_TRUE(Pump([&] { return changes == 1; }));

    // Delete on a set the server imposes does nothing.
    Select(Forced);
    list->SetFocus();
    ASSERT_TRUE(PressKey(list, WXK_DELETE));
    // Gives a wrongly accepted key time to take effect before the rows are counted.
    PumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(list->GetItemCount(), 3);
}

TEST_F(SetListTest, ShiftF10AndTheMenuKeyOpenTheMenuOfTheSelectedRow)
{
    const std::vector<std::string> rowMenu{"t1303", "t1304", "t1305"};
    const struct {
        long selected;
        std::vector<std::string> labels;
    } cases[] = {
        {Documents, rowMenu},
        // Imposed by the server: no deletion.
        {Forced, {"t1303", "t1304"}},
        // No row: the list's own menu.
        {-1, {"t1303"}},
    };
    list->SetFocus();
    for (const auto& test : cases) {
        SCOPED_TRACE(test.selected);
        // Both rows are cleared first, or the case without a row would still find Forced selected
        // from the case before.
        list->SetItemState(Documents, 0, wxLIST_STATE_SELECTED);
        list->SetItemState(Forced, 0, wxLIST_STATE_SELECTED);
        if (test.selected >= 0)
            Select(test.selected);
        EXPECT_EQ(MenuOpenedByKey(list, WXK_F10, wxMOD_SHIFT), test.labels);
        EXPECT_EQ(MenuOpenedByKey(list, WXK_MENU, wxMOD_NONE), test.labels);
    }
}

TEST_F(SetListTest, ThePanesButtonsOfferWhatTheMenuOffersForTheSelectedRow)
{
    // A second list over the same sets and model, next to the fixture's own.
    auto* pane = new SetListPane(top, wxID_ANY, &store->GetSets(), model.get(), false,
                                 GetConfigurationApp().GetShellViewResources());
    top->GetSizer()->Add(pane, 1, wxEXPAND);
    top->Layout();
    SetList* shown = pane->GetSetList();
    // The Row constants hold only for a list sorted by name.
    shown->Resort();
    // pane is captured by reference, so after it is replaced further down the same lambda looks at
    // the new pane's buttons.
    const auto buttonsAre = [&](bool made, bool edited, bool deleted) {
        // The buttons follow the selection with a delay, so their states are polled instead of
        // read once.
        return Pump([&] {
            return pane->GetNewButton()->IsEnabled() == made && pane->GetEditButton()->IsEnabled() == edited &&
                   pane->GetDeleteButton()->IsEnabled() == deleted;
        });
    };
    EXPECT_TRUE(pane->GetNewButton()->IsShownOnScreen());
    EXPECT_TRUE(buttonsAre(true, false, false));
    shown->SetItemState(Forced, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // A set the server imposes can be opened but not deleted.
    EXPECT_TRUE(buttonsAre(true, true, false));
    shown->SetItemState(Pictures, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_TRUE(buttonsAre(true, true, true));

    // A click runs the command on the selected row.
    prompter.Answer({wxID_NO, wxID_CANCEL});
    ASSERT_TRUE(Click(pane->GetDeleteButton()));
    ASSERT_TRUE(Pump([&] { return prompter.Prompts().size() == 1; }));
    EXPECT_EQ(prompter.Prompts()[0], "message t1307|t1308[Pictures]");
    ASSERT_TRUE(Click(pane->GetNewButton()));
    ASSERT_TRUE(Pump([&] { return prompter.Prompts().size() == 2; }));
    EXPECT_EQ(prompter.Prompts()[1].rfind("dialog SetEditorFrame|", 0), 0u) << prompter.Prompts()[1];
    // The first pane goes before the read-only one is added, so they do not share the sizer.
    pane->Destroy();

    // Read-only: nothing new, nothing deleted.
    pane = new SetListPane(top, wxID_ANY, &store->GetSets(), model.get(), true,
                           GetConfigurationApp().GetShellViewResources());
    top->GetSizer()->Add(pane, 1, wxEXPAND);
    top->Layout();
    pane->GetSetList()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // Edit stays enabled for a read-only list, so a set can still be opened.
    EXPECT_TRUE(buttonsAre(false, true, false));
    pane->Destroy();
}

TEST_F(SetListTest, TheNameColumnTakesTheRoomTheOthersLeaveUntilTheUserSizesAColumn)
{
    // Room for the vertical scroll bar is taken off the client width. At a client width of 600 and
    // a bar of 15 pixels, the name column would get 600 - 15 - 65 - 70 = 450.
    const auto room = [&] { return list->GetClientSize().x - wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list); };
    // Two widths show that the column follows each resize and is not just sized once.
    for (const int width : {600, 900}) {
        top->SetSize(width, 300);
        top->Layout();
        ASSERT_TRUE(Pump([&] { return list->GetColumnWidth(0) == room() - 65 - 70; })) << list->GetColumnWidth(0);
        EXPECT_EQ(list->GetColumnWidth(1), 65);
        EXPECT_EQ(list->GetColumnWidth(2), 70);
    }
    // Stands for the user's drag of a column edge: from this event on, the list has to leave the
    // widths alone.
    wxListEvent sized(wxEVT_LIST_COL_END_DRAG, list->GetId());
    sized.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(sized);
    list->SetColumnWidth(0, 150);
    const int before = list->GetClientSize().x;
    top->SetSize(700, 300);
    top->Layout();
    // Waits until the resize from 900 to 700 has reached the list. Without this the width could be
    // checked before the list had any chance to change it.
    ASSERT_TRUE(Pump([&] { return list->GetClientSize().x < before; }));
    EXPECT_EQ(list->GetColumnWidth(0), 150);
}

TEST_F(SetListTest, HeadersSortDescendingFirstForTheNameThenAscending)
{
    const auto click = [&](int column) {
        wxListEvent clicked(wxEVT_LIST_COL_CLICK, list->GetId());
        clicked.SetEventObject(list);
        // The handler learns the column from m_col.
        clicked.m_col = column;
        list->GetEventHandler()->ProcessEvent(clicked);
    };
    // The fixture has already sorted by name in ascending order, so the first click on that header
    // turns the order round.
    click(0);
    EXPECT_EQ(Text(0, 0), "Temporary");
    click(0);
    EXPECT_EQ(Text(0, 0), "Documents");
    // Another column starts ascending: Temporary with 0 bytes, then Documents with 30. Forced and
    // Pictures tie at 100, so their order is not checked.
    click(2);
    EXPECT_EQ(Text(0, 0), "Temporary");
    EXPECT_EQ(Text(1, 0), "Documents");
    click(2);
    EXPECT_EQ(Text(3, 0), "Temporary");
}

} // namespace
