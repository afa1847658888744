// The list of files over a real selection model: what its rows show, the
// check box and keys that switch a file, sorting by a header, and the Sets
// tab that shows a set's files in it.
#include "client/text/size_formatting.h"
#include "conf/app/tavro_configuration.h"
#include "conf/selection/file_list.h"
#include "conf/selection/selection_events.h"
#include "conf/selection/set_list.h"
#include "conf/selection/sets_panel.h"
#include "platform/drives/display_path.h"
#include "platform/drives/drive_map.h"
#include "tests/conf/model_fixture.h"
#include "tests/conf/support/modal_driver.h"

#include <wx/sizer.h>
#include <wx/uiaction.h>

namespace {

// Makes the box query public, so that a test can ask which check box image a row would get without
// reading it off the screen.
class StateImageProbe : public FileList {
public:
    using FileList::OnGetItemStateImage;
};

// In the tests below the answer is 2 for a file that is not selected and 4 for one that is.
int StateImageOf(FileList& list, long row)
{
    return static_cast<StateImageProbe&>(list).OnGetItemStateImage(row);
}

class FileListTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        MakeFile("data/docs/a.txt", 10);
        MakeFile("data/docs/b.txt", 2000);
        MakeFile("data/docs/c.doc", 40);
        MakeFile("data/top.txt", 1);
        MakeFile("data/tmp/t.tmp", 7);
        // The Documents set takes the txt files below C:\data\docs, so a.txt and b.txt belong to
        // it and c.doc does not. The Sets tab test counts on those two rows.
        MakeConf("INSERT INTO sets VALUES('g1','Documents',1,1,0,0,0);\n"
                 "INSERT INTO fsitems VALUES(1,1,'C:\\data\\docs');\n"
                 "INSERT INTO rules(set_id,include,type,operator,extensions,size,and_op_group) "
                 "VALUES(1,1,0,0,'txt',0,0);\n"
                 "INSERT INTO sets VALUES('g3','Temporary',1,1,1,0,0);\n"
                 "INSERT INTO fsitems VALUES(3,1,'C:\\data\\tmp');\n");
        // D:\docs\b.txt is now the 2000-byte file made above. The map is loaded again at once
        // because its file has just been rewritten.
        root.WriteFile("etc\\drivemap", "D: " + root.Posix("data") + "\n");
        ReloadDriveMap();
        SetSetScan(true);
        Open();
        // The estimate settles first, so that a count read later changes only through what the
        // test does.
        ASSERT_TRUE(WaitIdle());
        // The check box images hang on the application object, not on the fixture, so they are
        // made only when none exist yet.
        if (!GetConfigurationApp().GetStateImageList())
            GetConfigurationApp().CreateStateImageList();
        top->SetSize(700, 300);
        // Bound at the window, not at a list: the count covers the events that travel up from a
        // list created later.
        top->Bind(wxEVT_FILE_LIST_CHANGE, [this](wxFileListChangeEvent&) { ++changes; });
    }

    void TearDown() override
    {
        // The lists ask the model while they draw.
        top->DestroyChildren();
        ModelTest::TearDown();
    }

    // The new list is a child of top, which owns it and deletes it in TearDown. The helpers below
    // work on the list member, so a test calls this, or sets the member itself, before using them.
    FileList* MakeList()
    {
        auto* column = new wxBoxSizer(wxVERTICAL);
        top->SetSizer(column);
        list = new FileList(top, model.get(), nullptr, false, false, false,
                            &GetConfigurationApp().GetSystemImageList(), GetConfigurationApp().GetStateImageList());
        column->Add(list, 1, wxEXPAND);
        top->Layout();
        return list;
    }

    // Looks a row up by its first column, since sorting moves rows; -1 when no row has the name.
    long RowNamed(const wxString& name) const
    {
        for (long row = 0; row < list->GetItemCount(); ++row) {
            if (list->GetItemText(row) == name)
                return row;
        }
        return -1;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (long row = 0; row < list->GetItemCount(); ++row)
            names.push_back(list->GetItemText(row).utf8_string());
        return names;
    }
    // ProcessEvent runs the handlers before it returns, so the new order can be read without
    // pumping events.
    void ClickHeader(int column)
    {
        wxListEvent click(wxEVT_LIST_COL_CLICK, list->GetId());
        click.SetEventObject(list);
        click.m_col = column;
        list->GetEventHandler()->ProcessEvent(click);
    }
    // Clicks with the real mouse, 4 pixels into the icon area at half the row's height, which
    // falls inside the box. False when the row has no rectangle.
    bool ClickCheckBox(long row)
    {
        wxRect icon;
        if (!list->GetItemRect(row, icon, wxLIST_RECT_ICON))
            return false;
        return ClickAt(list->ClientToScreen(wxPoint(icon.x + 4, icon.y + icon.height / 2)));
    }

    FileList* list = nullptr;
    int changes = 0;
};

} // namespace

TEST_F(FileListTest, RowsShowNameFolderSizeTypeAndTime)
{
    MakeList();
    // wxArrayString copies the strings out of the temporary array, which lives until the end of
    // this statement.
    list->SetPaths(wxArrayString{2, std::array<wxString, 2>{L"D:\\docs\\b.txt", L"D:\\top.txt"}.data()});
    ASSERT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemText(0, 0), "b.txt");
    // The folder in the form the user knows: the Linux path.
    EXPECT_EQ(list->GetItemText(0, 1), wxString(ToDisplayPath(L"D:\\docs")));
    EXPECT_TRUE(list->GetItemText(0, 1).StartsWith("/"));
    EXPECT_EQ(list->GetItemText(0, 2), FormatKilobytes(2000));
    // The file's type and time depend on the machine, so these columns are only checked for having
    // a text.
    EXPECT_FALSE(list->GetItemText(0, 3).empty());
    EXPECT_FALSE(list->GetItemText(0, 4).empty());
    // A file in a drive's root, of one byte.
    EXPECT_EQ(list->GetItemText(1, 1), wxString(ToDisplayPath(L"D:\\")));
    EXPECT_EQ(list->GetItemText(1, 2), FormatKilobytes(1));

    // The result tells whether rows were added: an empty batch gives false and leaves the two rows
    // alone.
    EXPECT_FALSE(list->AddFileRecords({}));
    EXPECT_EQ(list->GetItemCount(), 2);
    // Records are appended behind the existing rows, and this one's -1 leaves the time column
    // empty.
    EXPECT_TRUE(list->AddFileRecords({{L"Q:\\shadow\\s.dat", {5, -1}}}));
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->GetItemText(2, 0), "s.dat");
    EXPECT_TRUE(list->GetItemText(2, 4).empty());
}

TEST_F(FileListTest, TheCheckBoxSwitchesTheFileAndPostsOneChange)
{
    MakeList();
    list->SetPaths(wxArrayString{2, std::array<wxString, 2>{L"C:\\data\\docs\\a.txt", L"C:\\data\\top.txt"}.data()});
    top->Show();
    // The picture and the mouse clicks need a window that is really on the screen.
    ASSERT_TRUE(Pump([&] { return list->IsShownOnScreen(); }));
    // From here on this row number hides the fixture's window of the same name.
    const long top = 1;
    EXPECT_EQ(StateImageOf(*list, top), 2);
    const std::int64_t before = Files();

    // The box draws: its border's grey lies in the row's first 16 pixels.
    wxRect icon;
    ASSERT_TRUE(list->GetItemRect(top, icon, wxLIST_RECT_ICON));
    const wxImage shown = Capture(list);
    bool border = false;
    for (int x = icon.x; x < icon.x + 16 && !border; ++x)
        for (int y = icon.y; y < icon.y + icon.height && !border; ++y)
            border = PixelText(shown, x, y) == "85,85,85";
    EXPECT_TRUE(border);

    ASSERT_TRUE(ClickCheckBox(top));
    // The change arrives through the event loop, so the test pumps until it has been counted.
    ASSERT_TRUE(Pump([&] { return changes == 1; }));
    EXPECT_EQ(StateImageOf(*list, top), 4);
    EXPECT_EQ(model->GetPathState(L"C:\\data\\top.txt"), 7);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Files(), before + 1);
    // Gives a second change, were one posted, the time to arrive before the count is checked
    // again.
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(changes, 1);

    // A click beside the box only selects the row.
    wxUIActionSimulator mouse;
    // 60 pixels in is well clear of the box, which lies in the first 16.
    const wxPoint name = list->ClientToScreen(wxPoint(icon.x + 60, icon.y + icon.height / 2));
    mouse.MouseMove(name);
    // The pointer moves asynchronously; clicking before it arrives would hit the wrong place.
    ASSERT_TRUE(Pump([&] { return wxGetMousePosition() == name; }));
    mouse.MouseClick();
    ASSERT_TRUE(Pump([&] { return list->GetItemState(top, wxLIST_STATE_SELECTED) != 0; }));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(StateImageOf(*list, top), 4);
}

TEST_F(FileListTest, SpaceAfterALetterSearchesAndAfterTabToggles)
{
    MakeList();
    list->SetPaths(wxArrayString{1, std::array<wxString, 1>{L"C:\\data\\top.txt"}.data()});
    top->Show();
    // With the row selected and focused, the space key has something it could switch, so an
    // unchanged box means the key was taken as search text.
    list->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    list->SetFocus();
    ASSERT_TRUE(PressKey(list, 't'));
    ASSERT_TRUE(PressKey(list, WXK_SPACE));
    PumpFor(std::chrono::milliseconds(100));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(StateImageOf(*list, 0), 2);

    // Selected again, so that the second half does not depend on what the search did to the
    // selection.
    list->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    // The tab goes straight to the list's handlers. After it, a space no longer continues the
    // search and switches the row.
    wxKeyEvent tab(wxEVT_CHAR);
    tab.m_keyCode = WXK_TAB;
    list->GetEventHandler()->ProcessEvent(tab);
    ASSERT_TRUE(PressKey(list, WXK_SPACE));
    ASSERT_TRUE(Pump([&] { return changes == 1; }));
    EXPECT_EQ(StateImageOf(*list, 0), 4);
}

TEST_F(FileListTest, HeadersSortAscendingDescendingAscending)
{
    MakeList();
    list->SetPaths(wxArrayString{3, std::array<wxString, 3>{L"D:\\docs\\c.doc", L"D:\\docs\\a.txt", L"D:\\docs\\b.txt"}
                                        .data()});
    // The sizes are 10, 40 and 2000 bytes, so ascending order puts c.doc before b.txt, which a
    // sort by name would not.
    ClickHeader(2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "c.doc", "b.txt"}));
    // The sort state is 1 for ascending, 2 for descending and 0 for a column that is not the
    // sorted one.
    EXPECT_EQ(list->GetSortState(2), 1);
    ClickHeader(2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"b.txt", "c.doc", "a.txt"}));
    EXPECT_EQ(list->GetSortState(2), 2);
    // Sorting by another column starts ascending again and clears the mark of the former one.
    ClickHeader(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "c.doc"}));
    EXPECT_EQ(list->GetSortState(2), 0);
    ClickHeader(0);
    // The third click on the same header returns to ascending; there is no unsorted step in
    // between.
    ClickHeader(0);
    EXPECT_EQ(list->GetSortState(0), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "c.doc"}));
    // A new fill is unsorted.
    list->SetPaths(wxArrayString());
    EXPECT_EQ(list->GetSortState(0), 0);
}

TEST_F(FileListTest, TheSetsTabShowsASetsFilesAndTheirBoxesFollowTheModel)
{
    auto* column = new wxBoxSizer(wxVERTICAL);
    top->SetSizer(column);
    auto* panel = new SetsPanel(top, *model, store->GetSets(), false, GetConfigurationApp().GetShellViewResources());
    column->Add(panel, 1, wxEXPAND);
    top->Layout();
    // The panel brings its own list. Storing it in the member lets RowNamed and Names work on it.
    list = panel->GetFileList();
    SetList* sets = panel->GetSetList();
    sets->Resort();
    ASSERT_EQ(sets->GetItemText(0), "Documents");
    sets->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(Pump([&] { return list->GetItemCount() == 2; }));
    // By name, as its header shows.
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(list->GetSortState(0), 1);
    EXPECT_EQ(StateImageOf(*list, 0), 4);

    // One file switched off: the set keeps the other.
    list->ToggleRow(RowNamed("a.txt"));
    // Sent by hand and handled at once, so the panel's count can be read on the next line.
    wxFileListChangeEvent change(list->GetId());
    list->GetEventHandler()->ProcessEvent(change);
    EXPECT_EQ(panel->GetChangeCount(), 1);
    EXPECT_EQ(StateImageOf(*list, RowNamed("a.txt")), 2);
    EXPECT_EQ(model->GetFileState(L"C:\\data\\docs\\b.txt"), 7);

    // No row chosen: no files.
    sets->SetItemState(0, 0, wxLIST_STATE_SELECTED);
    ASSERT_TRUE(Pump([&] { return list->GetItemCount() == 0; }));
}
