// The file-system tab over a real selection model and the set editor's
// folder page over a set's folder tree: what the shell tree lists under My
// Computer and below a folder (against find), the files of a chosen folder,
// and the boxes switched by mouse and keys.
#include "conf/app/network_share_list.h"
#include "conf/app/shell_items.h"
#include "conf/app/tavro_configuration.h"
#include "conf/selection/file_list.h"
#include "conf/selection/filesystem_panel.h"
#include "conf/selection/shell_tree.h"
#include "platform/com/com_pointer.h"
#include "platform/drives/drive_map.h"
#include "platform/shell/shell.h"
#include "runtime/system/volume_map.h"
#include "tests/conf/model_fixture.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/conf/support/shell_tree_paths.h"

#include <wx/sizer.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// The texts of the root's children.
std::set<wxString> ChildNames(ShellTree& tree)
{
    // A set, because the callers compare what two trees list and not in which order.
    std::set<wxString> names;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree.GetFirstChild(tree.GetRootItem(), cookie); child.IsOk();
         child = tree.GetNextChild(tree.GetRootItem(), cookie))
        names.insert(tree.GetItemText(child));
    return names;
}

class FilesystemPanelTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        MakeFile("data/docs/a.txt", 10);
        MakeFile("data/docs/b.txt", 20);
        MakeFile("data/docs/.secret", 5);
        MakeFile("data/docs/sub/c.txt", 30);
        MakeFile("data/music/song.ogg", 40);
        MakeFile("data/.cache/x", 1);
        MakeFile("data/System Volume Information/tracking.log", 1);
        MakeFile("data/top.txt", 1);
        MakeFile("share/shared.txt", 3);
        // Only \\srv\share gets a directory here. \\srv\gone is added to the share list below
        // without one, so the tree has one share it can open and one it cannot.
        root.WriteFile("etc\\drivemap", "D: " + root.Posix("data") + "\n\\\\srv\\share " + root.Posix("share") + "\n");
        // The map is loaded before the volumes are listed again, so that D: is among them. The My
        // Computer test checks that it is.
        ReloadDriveMap();
        RefreshVolumeMap();
        // The list of always-excluded folders covers the new drive.
        GetAlwaysExcludedCache().Get(true, false);
        MakeConf("");
        Open();
        ASSERT_TRUE(WaitIdle());
        shares.AddShare(L"\\\\srv\\share", L"ann", L"secret");
        shares.AddShare(L"\\\\srv\\gone", L"ann", L"secret");
        resources = GetConfigurationApp().GetShellViewResources();
        // The resources are a copy of the application's. Pointing the copy at the fixture's own
        // list keeps the test shares out of the application's.
        resources.shares = &shares;
        top->SetSize(800, 500);
    }

    void TearDown() override
    {
        // The views ask the model while they draw.
        top->DestroyChildren();
        ModelTest::TearDown();
    }

    // The callers pass either selection or folders and null for the other one. The tree member is
    // set here too, and the helpers below read it, so they work only after this call.
    FilesystemPanel* MakePanel(SelectedFiles* selection, PathSelectionTree* folders)
    {
        auto* column = new wxBoxSizer(wxVERTICAL);
        // SetSizer deletes the window's former sizer, so a test can build a second panel after
        // destroying the children of the first.
        top->SetSizer(column);
        panel = new FilesystemPanel(top, selection, false, folders, resources);
        column->Add(panel, 1, wxEXPAND);
        top->Layout();
        tree = panel->GetTree();
        // The panel counts the tree's change events.
        return panel;
    }

    // Paths in the order the tree shows them, so a test can check the order as well. Nothing is
    // expanded: a collapsed folder gives an empty list.
    std::vector<wxString> ChildPaths(const wxTreeItemId& item) const
    {
        std::vector<wxString> paths;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
             child = tree->GetNextChild(item, cookie))
            paths.push_back(tree->GetItemPath(child));
        return paths;
    }

    wxTreeItemId Child(const wxTreeItemId& item, const wxString& path) const
    {
        return ChildWithPath(*tree, item, path);
    }
    // Expands the folders above the path, not the folder itself. The item is not valid when the
    // tree does not list the path.
    wxTreeItemId ExpandTo(const wxString& path) { return ExpandToPath(*tree, path); }

    // Where the item's box lies in the tree's window, across its row; empty
    // when it shows none.
    wxRect CheckBoxRect(const wxTreeItemId& item) const
    {
        wxRect row;
        // An item scrolled out of view or below a collapsed folder has no rectangle.
        if (!tree->GetBoundingRect(item, row))
            return wxRect();
        wxRect box;
        // Finds the box by asking the tree what lies at each pixel across the middle of the row,
        // since wxTreeCtrl has no call for the rectangle of a state icon.
        for (int x = 0; x < row.GetRight(); ++x) {
            int flags = 0;
            if (tree->HitTest(wxPoint(x, row.y + row.height / 2), flags) != item ||
                !(flags & wxTREE_HITTEST_ONITEMSTATEICON))
                continue;
            if (box.IsEmpty())
                box = wxRect(x, row.y, 1, row.height);
            // Stretches the box to the latest hit. With hits from x = 20 to 35 it starts 1 pixel
            // wide at 20 and ends 16 wide.
            box.SetRight(x);
        }
        return box;
    }

    // A real mouse click, so the window must be shown and the item in view; false when no box is
    // found.
    bool ClickCheckBox(const wxTreeItemId& item)
    {
        const wxRect box = CheckBoxRect(item);
        if (box.IsEmpty())
            return false;
        return ClickAt(tree->ClientToScreen(wxPoint(box.x + 3, box.y + box.height / 2)));
    }

    std::vector<std::string> FileNames() const
    {
        std::vector<std::string> names;
        FileList* files = panel->GetFileList();
        for (long row = 0; row < files->GetItemCount(); ++row)
            names.push_back(files->GetItemText(row).utf8_string());
        // Sorted here, so the expected lists hold whatever order the rows are in.
        std::sort(names.begin(), names.end());
        return names;
    }

    // The resources point to this list, so it has to outlive the views, which TearDown destroys
    // first.
    NetworkShareList shares;
    ShellViewResources resources;
    FilesystemPanel* panel = nullptr;
    ShellTree* tree = nullptr;
};

// The lines a shell command writes.
std::vector<std::string> CommandLines(const std::string& command)
{
    std::vector<std::string> lines;
    // When the command cannot be started the result is empty, just as for a command that prints
    // nothing.
    FILE* output = popen(command.c_str(), "r");
    if (!output)
        return lines;
    char line[4096];
    while (std::fgets(line, sizeof line, output)) {
        // fgets keeps the newline, which is cut off below; a last line without one is kept whole.
        lines.emplace_back(line);
        if (!lines.back().empty() && lines.back().back() == '\n')
            lines.back().pop_back();
    }
    pclose(output);
    return lines;
}

bool SamePixels(const wxImage& one, const wxImage& other)
{
    // The sizes are compared first, so that equal never reads past the smaller picture. wxImage
    // stores three bytes a pixel, for red, green and blue.
    return one.GetSize() == other.GetSize() &&
           std::equal(one.GetData(), one.GetData() + one.GetWidth() * one.GetHeight() * 3, other.GetData());
}

// Asks the shell for the folder, as an item ID list turned into a path; empty when the folder
// cannot be found.
wxString ProfilePath()
{
    PIDLIST_ABSOLUTE profile = nullptr;
    wchar_t path[MAX_PATH] = L"";
    if (SUCCEEDED(SHGetFolderLocation(nullptr, CSIDL_PROFILE, nullptr, 0, &profile)))
        SHGetPathFromIDListW(profile, path);
    // The shell allocates the ID list for the caller, who has to free it.
    ILFree(profile);
    return path;
}

} // namespace

TEST_F(FilesystemPanelTest, MyComputerListsTheUsersFolderTheDrivesAndTheShares)
{
    MakePanel(model.get(), nullptr);
    // The expected order is the user's folder, then the drives, then the shares.
    std::vector<wxString> expected{ProfilePath()};
    for (const wxString& drive : GetVolumeRoots()) {
        if (drive.length() <= 3)
            expected.push_back(drive);
    }
    // Makes sure that the mapped drive really takes part in the comparison below.
    EXPECT_NE(std::find(expected.begin(), expected.end(), L"D:\\"), expected.end());
    // SetUp added share before gone, so this order shows that the tree does not simply follow the
    // order of adding.
    expected.push_back(L"\\\\srv\\gone");
    expected.push_back(L"\\\\srv\\share");
    // Hides the fixture's root directory for the rest of this test.
    const wxTreeItemId root = tree->GetRootItem();
    EXPECT_EQ(ChildPaths(root), expected);
    EXPECT_TRUE(tree->IsExpanded(root));
    // A share that cannot be opened stays listed as a placeholder, with its full path as text, no
    // expand button and an image other than a drive's.
    EXPECT_TRUE(tree->IsPlaceholder(Child(root, L"\\\\srv\\gone")));
    EXPECT_EQ(tree->GetItemText(Child(root, L"\\\\srv\\gone")), "\\\\srv\\gone");
    EXPECT_FALSE(tree->ItemHasChildren(Child(root, L"\\\\srv\\gone")));
    EXPECT_FALSE(tree->IsPlaceholder(Child(root, L"\\\\srv\\share")));
    EXPECT_NE(tree->GetItemImage(Child(root, L"\\\\srv\\gone")), tree->GetItemImage(Child(root, L"D:\\")));
}

TEST_F(FilesystemPanelTest, WithoutShareSupportNoShareIsListed)
{
    // Both shares are already in the list, so their absence comes from the option alone. It is set
    // before the panel is made.
    SetOption(L"networksharesupport", 0);
    MakePanel(model.get(), nullptr);
    for (const wxString& path : ChildPaths(tree->GetRootItem()))
        EXPECT_FALSE(path.StartsWith(L"\\\\")) << path;
}

TEST_F(FilesystemPanelTest, AFolderListsWhatFindListsLessHiddenAndExcludedFoldersAndItsFiles)
{
    // A link to a folder is no subfolder: the tree never lists one.
    ASSERT_EQ(symlink(root.Posix("data\\docs").c_str(), root.Posix("data\\music\\linked").c_str()), 0);
    MakePanel(model.get(), nullptr);
    const wxTreeItemId drive = ExpandTo(L"D:\\");
    ASSERT_TRUE(drive.IsOk());
    tree->Expand(drive);
    // Collected into sets, because find prints the folders in no particular order.
    std::set<wxString> listed;
    for (const wxString& path : ChildPaths(drive))
        listed.insert(path);
    std::set<wxString> found;
    // The command leaves out what the tree should: names with a leading dot and System Volume
    // Information. Its -type d does not match a link to a folder.
    for (const std::string& line :
         CommandLines("find '" + root.Posix("data") + "' -mindepth 1 -maxdepth 1 -type d ! -name '.*' "
                      "! -name 'System Volume Information' -printf '%f\\n'"))
        found.insert(L"D:\\" + wxString::FromUTF8(line));
    EXPECT_EQ(listed, found);
    // docs and music. Without this check two empty sets would also pass as equal.
    EXPECT_EQ(listed.size(), 2u);
    // docs holds the folder sub, so it gets an expand button; music holds just a file and the
    // link, so it gets none.
    EXPECT_TRUE(tree->ItemHasChildren(Child(drive, L"D:\\docs")));
    EXPECT_FALSE(tree->ItemHasChildren(Child(drive, L"D:\\music")));

    // Collapsing forgets the children; the button stays.
    tree->Collapse(drive);
    EXPECT_EQ(tree->GetChildrenCount(drive, false), 0u);
    EXPECT_TRUE(tree->ItemHasChildren(drive));

    // The collapse dropped the child items, so the path is expanded afresh instead of using an
    // item from before.
    tree->SelectItem(ExpandTo(L"D:\\docs"));
    // The hidden .secret and the folder sub are not among the files.
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"a.txt", "b.txt"}));
    tree->SelectItem(ExpandTo(L"D:\\"));
    EXPECT_EQ(FileNames(), (std::vector<std::string>{"top.txt"}));
}

TEST_F(FilesystemPanelTest, TheCheckBoxSelectsTheFolderItsChildrenFollowAndTheDriveIsPartlyChecked)
{
    top->Show();
    MakePanel(model.get(), nullptr);
    const wxTreeItemId docs = ExpandTo(L"D:\\docs");
    ASSERT_TRUE(docs.IsOk());
    // Expanded before the click, so that the child's box exists and can be seen to follow its
    // parent.
    tree->Expand(docs);
    tree->SelectItem(docs);
    // The box images are 1 for unchecked, 2 for partly checked and 3 for checked.
    ASSERT_EQ(tree->GetCheckImage(docs), 1);
    // An expanded folder shows its open icon, and the mark follows onto it.
    const int openImage = tree->GetItemImage(docs, wxTreeItemIcon_Expanded);
    EXPECT_GE(openImage, 0);
    EXPECT_NE(openImage, tree->GetItemImage(docs, wxTreeItemIcon_Normal));
    ASSERT_TRUE(ClickCheckBox(docs));
    ASSERT_TRUE(Pump([&] { return panel->GetChangeCount() > 0; }));
    // Delivers whatever is still queued, so that a count of 1 means a single event and not just
    // the first of several.
    wxTheApp->ProcessPendingEvents();
    EXPECT_EQ(panel->GetChangeCount(), 1);
    EXPECT_EQ(model->GetPathState(L"D:\\docs"), 7);
    EXPECT_EQ(tree->GetCheckImage(docs), 3);
    EXPECT_NE(tree->GetItemImage(docs, wxTreeItemIcon_Expanded), openImage);
    EXPECT_EQ(tree->GetItemImage(docs, wxTreeItemIcon_SelectedExpanded),
              tree->GetItemImage(docs, wxTreeItemIcon_Expanded));
    EXPECT_EQ(tree->GetCheckImage(Child(docs, L"D:\\docs\\sub")), 3);
    // On the drive docs is selected and music is not, so the drive is partly checked, and so is
    // the root above it.
    EXPECT_EQ(tree->GetCheckImage(ExpandTo(L"D:\\")), 2);
    EXPECT_EQ(tree->GetCheckImage(tree->GetRootItem()), 2);
    tree->SetTooltips(true);
    // Texts show up as their numbers in these tests. Text 1313 takes the item's name and two more
    // texts, which differ between a checked item and a partly checked one.
    EXPECT_EQ(tree->GetItemToolTip(docs), "t1313[docs|t1314|t1317]");
    const wxTreeItemId drive = ExpandTo(L"D:\\");
    EXPECT_EQ(tree->GetItemToolTip(drive), "t1313[" + tree->GetItemText(drive) + "|t1315|t1318]");

    // Again (a second click would make a double click): everything as before.
    tree->ToggleItem(docs);
    ASSERT_TRUE(Pump([&] { return panel->GetChangeCount() == 2; }));
    EXPECT_FALSE(IsMarkedState(model->GetPathState(L"D:\\docs")));
    EXPECT_EQ(tree->GetCheckImage(ExpandTo(L"D:\\")), 1);
}

// A child gets its box when first drawn: a row scrolled into view shows the
// box the first row shows, and a click on it switches its folder.
TEST_F(FilesystemPanelTest, ARowScrolledIntoViewShowsItsBoxAndAClickSwitchesIt)
{
    // Far more rows than the window can show. The names run from folder100 to folder399, all with
    // three digits, so sorting by text and by number gives the same order.
    for (int i = 0; i < 300; ++i)
        std::filesystem::create_directories(root.Posix("data\\wide\\folder" + std::to_string(100 + i)));
    top->Show();
    MakePanel(model.get(), nullptr);
    const wxTreeItemId wide = ExpandTo(L"D:\\wide");
    ASSERT_TRUE(wide.IsOk());
    tree->Expand(wide);
    ASSERT_EQ(tree->GetChildrenCount(wide, false), 300u);
    wxTreeItemIdValue cookie;
    const wxTreeItemId first = tree->GetFirstChild(wide, cookie);
    const wxTreeItemId last = tree->GetLastChild(wide);
    tree->ScrollTo(first);
    const wxImage shownFirst = Capture(tree);
    // The folder's own box, there since its expansion, is the one each child shows.
    const wxRect folderBox = CheckBoxRect(wide);
    ASSERT_FALSE(folderBox.IsEmpty());
    const wxImage box = shownFirst.GetSubImage(folderBox);
    // Read after the picture: reading the box gives a child its look.
    const wxRect firstBox = CheckBoxRect(first);
    ASSERT_EQ(firstBox.GetSize(), folderBox.GetSize());
    EXPECT_TRUE(SamePixels(shownFirst.GetSubImage(firstBox), box));

    tree->ScrollTo(last);
    const wxImage shownLast = Capture(tree);
    wxRect lastRow;
    ASSERT_TRUE(tree->GetBoundingRect(last, lastRow));
    // Siblings are indented alike, so the first child's box gives the x position and size, and
    // only the height of the row is the last child's own.
    EXPECT_TRUE(SamePixels(shownLast.GetSubImage(wxRect(wxPoint(firstBox.x, lastRow.y), firstBox.GetSize())), box));

    ASSERT_TRUE(ClickCheckBox(last));
    ASSERT_TRUE(Pump([&] { return panel->GetChangeCount() > 0; }));
    EXPECT_EQ(model->GetPathState(tree->GetItemPath(last)), 7);
    EXPECT_EQ(tree->GetCheckImage(last), 3);
}

// A graylisted folder asks in the same way (texts 1309, 1310); here every
// graylisted folder is also always excluded, so the tree never lists one.
TEST_F(FilesystemPanelTest, TheSystemDriveAsksFirstAndNoChangesNothing)
{
    ASSERT_TRUE(IsSystemDriveRoot(L"C:\\"));
    MakePanel(model.get(), nullptr);
    const wxTreeItemId drive = Child(tree->GetRootItem(), L"C:\\");
    ASSERT_TRUE(drive.IsOk());

    // The answers are used up in order: No for the first question, Yes for the second.
    prompter.Answer({wxID_NO, wxID_YES});
    tree->ToggleItem(drive);
    // Any queued change event is delivered now, so the count of 0 below means that none was
    // posted.
    wxTheApp->ProcessPendingEvents();
    ASSERT_EQ(prompter.Prompts(), (std::vector<std::string>{"message t1311|t1312"}));
    EXPECT_FALSE(IsMarkedState(model->GetPathState(L"C:\\")));
    EXPECT_EQ(panel->GetChangeCount(), 0);

    tree->ToggleItem(drive);
    EXPECT_EQ(model->GetPathState(L"C:\\"), 7);
    ASSERT_TRUE(Pump([&] { return panel->GetChangeCount() == 1; }));
    // Deselecting asks nothing.
    tree->ToggleItem(drive);
    // Three toggles but two questions: the first was refused, the second accepted, and the third
    // took the selection back.
    EXPECT_EQ(prompter.Prompts().size(), 2u);
}

TEST_F(FilesystemPanelTest, SpaceAfterALetterSearchesAndAfterTabToggles)
{
    top->Show();
    MakePanel(model.get(), nullptr);
    const wxTreeItemId music = ExpandTo(L"D:\\music");
    ASSERT_TRUE(music.IsOk());
    // The selected item is the one a space would switch.
    tree->SelectItem(music);
    tree->SetFocus();
    ASSERT_TRUE(PressKey(tree, 'm'));
    ASSERT_TRUE(PressKey(tree, WXK_SPACE));
    // Nothing is expected to happen, so there is no condition to wait for; the pause lets a wrong
    // change show itself.
    PumpFor(100ms);
    EXPECT_EQ(panel->GetChangeCount(), 0);
    EXPECT_FALSE(IsMarkedState(model->GetPathState(L"D:\\music")));

    // Handed straight to the tree's handlers, the tab ends the search that the letter began.
    wxKeyEvent tab(wxEVT_CHAR);
    tab.m_keyCode = WXK_TAB;
    tree->GetEventHandler()->ProcessEvent(tab);
    // Focus is set again because the tab may have moved it, and the next key goes to the focused
    // window.
    tree->SetFocus();
    ASSERT_TRUE(PressKey(tree, WXK_SPACE));
    ASSERT_TRUE(Pump([&] { return panel->GetChangeCount() == 1; }));
    EXPECT_EQ(model->GetPathState(L"D:\\music"), 7);
}

TEST_F(FilesystemPanelTest, AFolderWithEveryChildSelectedIsPartlyCheckedInTheEditorAndCheckedOnTheTab)
{
    PathSelectionTree folders;
    // These four are everything in D:\docs, the hidden file included. One left out would leave the
    // folder with only some of its children selected.
    for (const wchar_t* path : {L"D:\\docs\\a.txt", L"D:\\docs\\b.txt", L"D:\\docs\\.secret", L"D:\\docs\\sub"}) {
        folders.SetPathState(path, 7);
        model->SelectPath(path);
    }
    // State 6 is what a folder gets when its children were all selected one by one; a folder
    // selected itself has 7.
    ASSERT_EQ(folders.GetPathState(L"D:\\docs"), 6);
    ASSERT_EQ(model->GetPathState(L"D:\\docs"), 6);

    MakePanel(nullptr, &folders);
    // The same state 6 is drawn as partly checked over a set's folder tree and, further down, as
    // checked over the model.
    EXPECT_EQ(tree->GetCheckImage(ExpandTo(L"D:\\docs")), 2);
    // The first panel goes before the second is built, as both would fill the same window.
    top->DestroyChildren();
    MakePanel(model.get(), nullptr);
    EXPECT_EQ(tree->GetCheckImage(ExpandTo(L"D:\\docs")), 3);
}

TEST_F(FilesystemPanelTest, TheEditorsFolderPageSwitchesTheSetsFoldersWithoutAModel)
{
    PathSelectionTree folders;
    MakePanel(nullptr, &folders);
    const wxTreeItemId music = ExpandTo(L"D:\\music");
    tree->ToggleItem(music);
    EXPECT_EQ(folders.GetPathState(L"D:\\music"), 7);
    // The model exists in the fixture but was not given to the panel, so the click must not reach
    // it.
    EXPECT_FALSE(IsMarkedState(model->GetPathState(L"D:\\music")));
    EXPECT_EQ(tree->GetCheckImage(music), 3);
    // The root selects all its children when partly checked.
    tree->ToggleItem(tree->GetRootItem());
    EXPECT_EQ(folders.GetPathState(L"D:\\docs"), 7);
    EXPECT_EQ(tree->GetCheckImage(tree->GetRootItem()), 3);
}

TEST_F(FilesystemPanelTest, ANewRootFolderBecomesTheSelectionsFolderAndClearsIt)
{
    ComPointer<IShellFolder> desktop;
    ComPointer<IShellFolder> computer;
    ASSERT_TRUE(SUCCEEDED(SHGetDesktopFolder(desktop.TypedOut())));
    // The GUID is the shell's parsing name for My Computer.
    ASSERT_TRUE(SUCCEEDED(BindToFolder(L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", computer.TypedOut())));
    PathSelectionTree selection(desktop.Get());
    selection.SetPathState(L"D:\\music", 7);
    // Built without a panel, directly on the window, with the desktop as root both of the tree and
    // of the selection.
    auto* shellTree = new ShellTree(top, nullptr, false, &selection, desktop.Get(), resources);
    const std::set<wxString> onTheDesktop = ChildNames(*shellTree);

    // Setting the root it already has returns false and keeps the selection.
    EXPECT_FALSE(shellTree->SetRootFolder(desktop.Get()));
    EXPECT_EQ(selection.GetPathState(L"D:\\music"), 7);
    // A different root returns true. The selection takes over the new folder and loses its marks,
    // as these were made under the old one.
    EXPECT_TRUE(shellTree->SetRootFolder(computer.Get()));
    EXPECT_EQ(selection.GetShellFolder(), computer.Get());
    EXPECT_FALSE(IsMarkedState(selection.GetPathState(L"D:\\music")));
    const std::set<wxString> inTheComputer = ChildNames(*shellTree);
    EXPECT_NE(inTheComputer, onTheDesktop);
    // A mapped drive's text is its letter followed by the mapped directory in brackets.
    EXPECT_EQ(inTheComputer.count(L"D: (" + wxString::FromUTF8(root.Posix("data")) + L")"), 1u);
}

TEST_F(FilesystemPanelTest, ACancelledShareDialogAddsNothingAndStillAnnouncesAChange)
{
    MakePanel(model.get(), nullptr);
    const std::vector<wxString> before = ChildPaths(tree->GetRootItem());
    prompter.Answer({wxID_CANCEL});
    // The menu command is sent directly, without opening a menu; the dialog it brings up is
    // answered with Cancel.
    wxCommandEvent add(wxEVT_MENU, 100);
    tree->GetEventHandler()->ProcessEvent(add);
    ASSERT_EQ(prompter.Prompts().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and ignores the rest of the prompt.
    EXPECT_EQ(prompter.Prompts()[0].rfind("dialog AddShareDialog|", 0), 0u);
    ASSERT_TRUE(Pump([&] { return panel->GetChangeCount() == 1; }));
    EXPECT_EQ(ChildPaths(tree->GetRootItem()), before);
}

TEST_F(FilesystemPanelTest, ShiftF10AndTheMenuKeyOpenTheShareMenuOfTheSelectedFolder)
{
    MakePanel(model.get(), nullptr);
    const struct {
        const wchar_t* path;
        // On a share the menu has three entries, on a drive only the first of them.
        std::vector<std::string> labels;
    } cases[] = {
        {L"\\\\srv\\share", {"t1739", "t1740", "t1741"}},
        {L"D:\\", {"t1739"}},
    };
    tree->SetFocus();
    for (const auto& test : cases) {
        // Names the path of the failing case, as both run through the same two checks.
        SCOPED_TRACE(wxString(test.path).utf8_string());
        tree->SelectItem(Child(tree->GetRootItem(), test.path));
        EXPECT_EQ(MenuOpenedByKey(tree, WXK_F10, wxMOD_SHIFT), test.labels);
        EXPECT_EQ(MenuOpenedByKey(tree, WXK_MENU), test.labels);
    }
}
