// Selection trees: splitting paths at their roots, deriving node states
// from the folders on disk, reading unlisted paths, collecting entries, and
// the shared tree cache, and counting a shell folder's children.
#include "platform/drives/drive_map.h"
#include "platform/shell/shell.h"
#include "stores/selection/path_selection_tree.h"
#include "stores/selection/path_tree_cache.h"
#include "stores/selection/shell_folder_children.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::string Narrow(const wxString& text)
{
    return text.utf8_string();
}

PathEntryList Sorted(PathEntryList entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const PathEntry& left, const PathEntry& right) { return left.path < right.path; });
    return entries;
}

PathEntryList AllEntries(const PathSelectionTree& tree)
{
    return Sorted(tree.GetEntries(nullptr, PathEntriesMode::All));
}

// Folders on disk decide the child counts, so every test has a machine of
// its own and works below C:\t.
class SelectionTree : public testing::Test {
protected:
    // An empty .keep file creates the folder together with its parents, so a/w gives C:\t\a and
    // C:\t\a\w.
    void Folder(const std::string& below) const { root.WriteFile("t/" + below + "/.keep", ""); }
    void File(const std::string& below) const { root.WriteFile("t/" + below, ""); }

    TestRoot root;
};

} // namespace

TEST(FindRootSeparator, RootComponents)
{
    const struct {
        const wchar_t* path;
        const wchar_t* root;
    } cases[] = {
        {L"C:\\dir\\f", L"C:"},
        {L"C:", L"C:"},
        {L"\\\\server\\share\\dir", L"\\\\server\\share"},
        {L"\\\\server\\share", L"\\\\server\\share"},
        {L"\\\\?\\UNC\\server\\share\\dir", L"\\\\?\\UNC\\server\\share"},
        {L"\\\\?\\unc\\server\\share\\dir", L"\\\\?\\unc\\server\\share"},
        {L"\\\\?\\C:\\dir", L"\\\\?\\C:"},
        {L"\\\\?\\UNC\\server", L"\\\\?\\UNC\\server"},
    };
    for (const auto& entry : cases) {
        const wxString path(entry.path);
        const size_t separator = FindRootSeparator(path);
        // npos means that nothing follows the root, so the whole path is the root, as with C:
        // alone. Otherwise the separator's index is the root's length: 2 for C:\dir\f.
        EXPECT_EQ(Narrow(separator == wxString::npos ? path : path.substr(0, separator)), Narrow(entry.root))
            << Narrow(path);

        // The tree splits the same way.
        PathSelectionTree tree;
        tree.SetPathState(path, 7);
        ASSERT_EQ(tree.Root().children.size(), 1u) << Narrow(path);
        EXPECT_EQ(Narrow(tree.Root().children.begin()->second->name), Narrow(entry.root));
        ASSERT_NE(tree.FindNode(path), nullptr) << Narrow(path);
        EXPECT_EQ(Narrow(tree.FindNode(path)->path), Narrow(path));
    }
}

// Each row puts one state on a, under a C:\t that is 7, and reads b, which has no node. The 7
// further up must not show through: with a at 0, b reads 8. States 4 and 6 pass down unchanged,
// while 1, 3 and 5 read as 7 below.
TEST_F(SelectionTree, UnlistedPathsFollowTheirDeepestListedAncestor)
{
    const struct {
        int listed;
        int below;
    } cases[] = {{0, 8}, {1, 7}, {2, 8}, {3, 7}, {4, 4}, {5, 7}, {6, 6}, {7, 7}, {8, 8}};
    for (const auto& entry : cases) {
        PathSelectionTree tree;
        tree.SetPathState(L"C:\\t", 7);
        tree.SetPathState(L"C:\\t\\a", entry.listed);
        // Deriving may change a listed node only from its children; it has none.
        EXPECT_EQ(tree.GetPathState(L"C:\\t\\a"), entry.listed);
        EXPECT_EQ(tree.GetPathState(L"C:\\t\\a\\b"), entry.below) << entry.listed;
    }
}

TEST_F(SelectionTree, SettingZeroWhereNothingIsMarkedChangesNothing)
{
    PathSelectionTree tree;
    tree.SetPathState(L"C:\\t\\a", 0);
    // Not even C: and C:\t may stay behind as empty parents of the path.
    EXPECT_TRUE(tree.Root().children.empty());
    EXPECT_TRUE(tree.GetEntries(nullptr, PathEntriesMode::All).empty());
}

// A state comes from the listed children and from how many folders the disk holds beside them.
// With a\b at 7, a reads 2 when a\c exists too, but 6 when b is the only folder. The same count
// separates 5 from 1 when a child of a 7 is set to 0.
TEST(SelectionTreeStates, DerivedFromTheFoldersOnDisk)
{
    const struct {
        const char* what;
        std::vector<std::string> folders; // below C:\t
        PathEntryList settings;           // set in this order
        PathEntryList reads;
    } cases[] = {
        {"a listed child among others",
         {"a/b", "a/c"},
         {{L"C:\\t\\a\\b", 7}},
         {{L"C:\\t\\a", 2}, {L"C:\\t\\a\\c", 8}}},
        {"the only child marks its parents",
         {"a/b"},
         {{L"C:\\t\\a\\b", 7}},
         {{L"C:\\t\\a", 6}, {L"C:\\t", 6}}},
        {"an unmarked child among others",
         {"a/keep", "a/other"},
         {{L"C:\\t\\a", 7}, {L"C:\\t\\a\\keep", 0}},
         {{L"C:\\t\\a", 5}, {L"C:\\t\\a\\keep\\x", 8}, {L"C:\\t\\a\\other\\x", 7}}},
        {"the only child unmarked",
         {"a/keep"},
         {{L"C:\\t\\a", 7}, {L"C:\\t\\a\\keep", 0}},
         {{L"C:\\t\\a", 1}}},
        {"intermediate nodes start with their parent's mark",
         {"a/b/c", "a/b/d", "a/e"},
         {{L"C:\\t\\a", 7}, {L"C:\\t\\a\\b\\c", 0}},
         {{L"C:\\t\\a\\b", 5}, {L"C:\\t\\a", 5}, {L"C:\\t\\a\\b\\d", 7}, {L"C:\\t\\a\\e", 7}}},
        {"setting a path drops what was below it",
         {"a/b/c", "a/b/d"},
         {{L"C:\\t\\a", 7}, {L"C:\\t\\a\\b\\c", 0}, {L"C:\\t\\a", 7}},
         {{L"C:\\t\\a\\b\\c", 7}, {L"C:\\t\\a", 7}}},
        {"names compare with case",
         {"x", "y"},
         {{L"C:\\t\\x", 7}},
         {{L"C:\\t\\x", 7}, {L"c:\\t\\x", 8}, {L"C:\\T\\x", 8}, {L"C:\\t\\y", 8}}},
    };
    for (const auto& entry : cases) {
        // Each row needs a new machine, since folders left from the row before would change the
        // counts: a\c of the first row would make a read 2 instead of 6 in the second.
        TestRoot root;
        for (const std::string& folder : entry.folders)
            root.WriteFile("t/" + folder + "/.keep", "");
        PathSelectionTree tree;
        // A later setting can undo an earlier one: a at 7, a\b\c at 0, then a at 7 again leaves c
        // reading 7.
        for (const PathEntry& setting : entry.settings)
            tree.SetPathState(setting.path, setting.state);
        for (const PathEntry& read : entry.reads)
            EXPECT_EQ(tree.GetPathState(read.path), read.state) << entry.what << ": " << Narrow(read.path);
    }
}

// The root derives its state from the top-level nodes: two at 7 give 6. E: has no node, so the
// root is its nearest listed ancestor, and a 6 passes down as 6.
TEST_F(SelectionTree, FullyMarkedTopLevelMakesTheRootSix)
{
    PathSelectionTree tree;
    tree.SetPathState(L"C:", 7);
    tree.SetPathState(L"D:", 7);
    EXPECT_EQ(tree.Root().state, 6);
    EXPECT_EQ(tree.GetPathState(L"E:\\x"), 6);
}

TEST_F(SelectionTree, ACopyStartsWithRootZeroAndTheSameEntries)
{
    Folder("a");
    Folder("b/c");
    Folder("b/d");
    PathSelectionTree tree;
    // Marks the root itself, so nodes made below it start at 7; the 0 on b\c then turns the root's
    // 7 into 3.
    tree.SetPathState(L"", 7);
    tree.SetPathState(L"C:\\t\\a", 7);
    tree.SetPathState(L"C:\\t\\b\\c", 0);
    ASSERT_EQ(tree.Root().state, 3);
    // The copy's root starts at 0 and derives from there.
    const PathSelectionTree copy(tree);
    EXPECT_EQ(copy.Root().state, 2);
    // The roots differ, 3 against 2, yet the lists match: entries leave out the root's own state.
    EXPECT_EQ(AllEntries(copy), AllEntries(tree));
    PathSelectionTree assigned;
    assigned = tree;
    EXPECT_EQ(AllEntries(assigned), AllEntries(tree));
    EXPECT_EQ(AllEntries(PathSelectionTree::FromEntries(tree.GetEntries(nullptr, PathEntriesMode::All))),
              AllEntries(tree));
}

TEST_F(SelectionTree, MissingNodes)
{
    PathSelectionTree tree;
    tree.SetPathState(L"C:\\t\\a", 7);
    EXPECT_EQ(tree.FindNode(L"C:\\t\\b\\c"), nullptr);
    EXPECT_TRUE(tree.GetEntriesBelow(L"C:\\t\\b\\c").empty());
    // The lookup ignores a trailing backslash, and the node's own path is kept without it.
    ASSERT_NE(tree.FindNode(L"C:\\t\\a\\"), nullptr);
    EXPECT_EQ(Narrow(tree.FindNode(L"C:\\t\\a\\")->path), "C:\\t\\a");
}

TEST_F(SelectionTree, EntryModes)
{
    // C:\t\a is selected with a hole at x, inside which y is selected again;
    // C:\t\b is selected whole; folders on disk make the counts.
    Folder("a/x/y");
    Folder("a/x/z");
    Folder("a/w");
    Folder("b");
    Folder("c");
    PathSelectionTree tree;
    tree.SetPathState(L"C:\\t\\a", 7);
    tree.SetPathState(L"C:\\t\\a\\x", 0);
    tree.SetPathState(L"C:\\t\\a\\x\\y", 7);
    tree.SetPathState(L"C:\\t\\b", 7);
    // C:\t holds a, b and an unmarked c, hence 2. a began at 7 and has the hole x, hence 5. x was
    // set to 0 and has y marked but not z, hence 2.
    ASSERT_EQ(tree.GetPathState(L"C:\\t"), 2);
    ASSERT_EQ(tree.GetPathState(L"C:\\t\\a"), 5);
    ASSERT_EQ(tree.GetPathState(L"C:\\t\\a\\x"), 2);
    const int c = tree.GetPathState(L"C:");

    EXPECT_EQ(AllEntries(tree),
              Sorted({{L"C:", c}, {L"C:\\t", 2}, {L"C:\\t\\a", 5}, {L"C:\\t\\a\\x", 2}, {L"C:\\t\\a\\x\\y", 7},
                      {L"C:\\t\\b", 7}}));
    // Top goes down through C: and C:\t and stops at a and b, so x and y, which lie under the 5 of
    // a, are missing.
    EXPECT_EQ(Sorted(tree.GetEntries(nullptr, PathEntriesMode::Top)),
              Sorted({{L"C:", c}, {L"C:\\t", 2}, {L"C:\\t\\a", 5}, {L"C:\\t\\b", 7}}));
    // Saved form: what differs from the parent (a 2 under the 5 does).
    EXPECT_EQ(Sorted(tree.GetEntries(nullptr, PathEntriesMode::Changes)),
              Sorted({{L"C:", c}, {L"C:\\t\\a", 5}, {L"C:\\t\\a\\x", 2}, {L"C:\\t\\a\\x\\y", 7}, {L"C:\\t\\b", 7}}));
    EXPECT_EQ(Sorted(tree.GetEntries(nullptr, PathEntriesMode::Leaves)),
              Sorted({{L"C:\\t\\a\\x\\y", 7}, {L"C:\\t\\b", 7}}));
    EXPECT_EQ(Sorted(tree.GetEntriesBelow(L"C:\\t\\a")), Sorted({{L"C:\\t\\a\\x\\y", 7}}));
    // b has no nodes below it and comes back as its own leaf. For a, the line above gives y alone,
    // without a or x.
    EXPECT_EQ(Sorted(tree.GetEntriesBelow(L"C:\\t\\b")), Sorted({{L"C:\\t\\b", 7}}));

    // A parent always comes before its children.
    const PathEntryList all = tree.GetEntries(nullptr, PathEntriesMode::All);
    // Looks among the earlier entries j for a path below the later entry i. The added backslash
    // keeps a sibling such as C:\t\ab from counting as a child of C:\t\a.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(all[j].path.StartsWith(all[i].path + L"\\")) << Narrow(all[i].path);

    // The saved form gives the same tree back.
    EXPECT_EQ(AllEntries(PathSelectionTree::FromEntries(tree.GetEntries(nullptr, PathEntriesMode::Changes))),
              AllEntries(tree));
}

TEST_F(SelectionTree, RemovingAPathDropsItsSubtreeAndDerivesTheStatesAbove)
{
    Folder("a/x/y");
    Folder("a/x/z");
    Folder("a/w");
    Folder("b");
    PathSelectionTree tree;
    tree.SetPathState(L"C:\\t\\a", 7);
    tree.SetPathState(L"C:\\t\\a\\x", 0);
    tree.SetPathState(L"C:\\t\\a\\x\\y", 7);
    ASSERT_EQ(tree.GetPathState(L"C:\\t\\a"), 5);

    // Unlike setting x to 0, removal leaves no hole: x and y lose their nodes, and a goes back
    // from 5 to 7.
    tree.RemovePath(L"C:\\t\\a\\x");
    EXPECT_EQ(tree.FindNode(L"C:\\t\\a\\x"), nullptr);
    EXPECT_EQ(tree.GetPathState(L"C:\\t\\a"), 7) << "nothing below it is unmarked any more";
    EXPECT_EQ(tree.GetPathState(L"C:\\t\\a\\x\\y"), 7);
    EXPECT_EQ(tree.GetPathState(L"C:\\t"), 2);

    const PathEntryList before = AllEntries(tree);
    // Neither b nor never has a node, and the removal must not create one on its way.
    tree.RemovePath(L"C:\\t\\b\\never");
    EXPECT_EQ(AllEntries(tree), before);
    tree.RemovePath(L"C:\\t\\a");
    // C:\t reads 0 and not 8, the value of an unlisted path under an unmarked one, so it keeps its
    // node after losing its last marked child.
    EXPECT_EQ(tree.GetPathState(L"C:\\t"), 0);
}

TEST_F(SelectionTree, ShareFilterKeepsTheSubtreesOnTheShares)
{
    PathSelectionTree tree;
    tree.SetPathState(L"\\\\srv\\share\\a", 7);
    tree.SetPathState(L"\\\\srv\\other\\b", 7);
    tree.SetPathState(L"C:\\t\\c", 7);
    // SRV differs from srv in case and still matches. The second entry lies below b, so it does
    // not bring b in: a share keeps what is under it, not its ancestors.
    const NetworkShareSet shares{L"\\\\SRV\\share", L"\\\\srv\\other\\b\\deeper"};
    EXPECT_EQ(Sorted(tree.GetEntries(&shares, PathEntriesMode::Leaves)), Sorted({{L"\\\\srv\\share\\a", 7}}));
    const NetworkShareSet none;
    EXPECT_TRUE(tree.GetEntries(&none, PathEntriesMode::All).empty());
}

// The node stands for the two paths of its list, not for folders below its own name. Its state
// follows marks set elsewhere in the tree: 0 with neither path marked, 2 with p1 at 7, 6 with
// both.
TEST_F(SelectionTree, ListNodesFollowTheStatesOfTheirPaths)
{
    Folder("p1");
    Folder("p2");
    PathSelectionTree tree;
    auto list = std::make_shared<wxArrayString>();
    list->Add(L"C:\\t\\p1");
    list->Add(L"C:\\t\\p2");
    // Without a list, a 0 would add no node here. With one, the node is made and reads 0, not the
    // 8 of an unlisted path.
    tree.SetPathState(L"Libraries\\Documents", 0, list);
    EXPECT_EQ(tree.GetPathState(L"Libraries\\Documents"), 0);
    tree.SetPathState(L"C:\\t\\p1", 7);
    EXPECT_EQ(tree.GetPathState(L"Libraries\\Documents"), 2);
    tree.SetPathState(L"C:\\t\\p2", 7);
    EXPECT_EQ(tree.GetPathState(L"Libraries\\Documents"), 6);
    ASSERT_NE(tree.FindNode(L"Libraries\\Documents"), nullptr);
    EXPECT_EQ(tree.FindNode(L"Libraries\\Documents")->GetChildCount(), 2);
}

TEST_F(SelectionTree, SelectPathsInTreeKeepsTheMarkedOnes)
{
    Folder("a/skip");
    File("a/f");
    PathSelectionTree tree;
    tree.SetPathState(L"C:\\t\\a", 7);
    tree.SetPathState(L"C:\\t\\a\\skip", 0);
    wxArrayString paths;
    for (const wchar_t* path : {L"C:\\t\\a\\f", L"C:\\t\\a\\skip\\g", L"C:\\t\\b", L"C:\\t\\a\\new"})
        paths.Add(path);
    NameKeySet selected;
    // f and new have no node and take 7 from a; new does not even exist on disk. g falls under the
    // 0 of skip, and b lies outside a, so both are left out.
    SelectPathsInTree(paths, tree, selected);
    EXPECT_EQ(selected, (NameKeySet{L"C:\\t\\a\\f", L"C:\\t\\a\\new"}));
}

TEST(PathTreeCache, BuildsOnDemandAndReplacesOnRebuild)
{
    // Declared before the cache, whose builder holds it by reference. The count also names each
    // tree's path, X:\1 and then X:\2, so the test can tell the builds apart.
    int builds = 0;
    PathTreeCache cache([&builds] {
        ++builds;
        auto tree = std::make_unique<PathSelectionTree>();
        tree->SetPathState(L"X:\\" + wxString::Format(L"%d", builds), 7);
        return tree;
    });
    // The second argument asks for a tree that is already there: the empty cache answers null and
    // builds nothing.
    EXPECT_EQ(cache.Get(false, true), nullptr);
    EXPECT_EQ(builds, 0);

    std::shared_ptr<const PathSelectionTree> first = cache.Get(false, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache.Get(false, false), first);
    EXPECT_EQ(cache.Get(false, true), first);
    EXPECT_EQ(builds, 1);

    std::shared_ptr<const PathSelectionTree> reader = first;
    const std::weak_ptr<const PathSelectionTree> old = first;
    const std::shared_ptr<const PathSelectionTree> second = cache.Get(true, false);
    EXPECT_EQ(builds, 2);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->GetPathState(L"X:\\2"), 7);
    // The old tree lives while someone still reads it, and goes with its last reader.
    EXPECT_EQ(reader->GetPathState(L"X:\\1"), 7);
    // From here the reader is the last owner. If the cache still held the replaced tree, old would
    // not expire below.
    first.reset();
    EXPECT_FALSE(old.expired());
    reader.reset();
    EXPECT_TRUE(old.expired());
}

TEST(CountShellFolderChildrenTest, CountsTheItemsOfAFolderThroughTheShell)
{
    TestRoot root;
    root.WriteFile("dir/a.txt", "a");
    root.WriteFile("dir/b/x", "x");
    root.WriteFile("dir/c/y", "y");
    ReloadDriveMap();
    IShellFolder* desktop = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetDesktopFolder(&desktop)));
    // dir holds one file and two folders: 3 items, 2 when folders alone count, 1 when counting
    // stops at the first. b holds just a file, so it has 0 folders.
    const struct {
        bool foldersOnly;
        const wchar_t* path;
        bool stopAtFirst;
        int count;
    } cases[] = {
        {false, L"C:\\dir", false, 3},
        {true, L"C:\\dir", false, 2},
        {false, L"C:\\dir", true, 1},
        {true, L"C:\\dir\\b", false, 0},
        {false, L"C:\\missing", false, 0},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(CountShellFolderChildren(entry.foldersOnly, desktop, entry.path, entry.stopAtFirst), entry.count)
            << wxString(entry.path) << " " << entry.foldersOnly << entry.stopAtFirst;
    }
    EXPECT_EQ(CountShellFolderChildren(false, nullptr, L"C:\\dir", false), 0);
    desktop->Release();
}

TEST(PathSelectionTreeShellFolder, AFolderOfTheTreeIsCountedThroughItsShellFolder)
{
    TestRoot root;
    root.WriteFile("dir/a.txt", "a");
    root.WriteFile("dir/b/x", "x");
    ReloadDriveMap();
    IShellFolder* desktop = nullptr;
    ASSERT_TRUE(SUCCEEDED(SHGetDesktopFolder(&desktop)));
    // A path of the namespace, which names nothing on disk.
    const wxString folder = L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\C:\\dir";
    PathSelectionTree tree(desktop);
    // The test gives up its own reference here, so the tree has to hold one for the counts that
    // follow.
    desktop->Release();
    tree.SetPathState(folder + L"\\a.txt", 7);
    // One of its two children is selected.
    EXPECT_EQ(tree.GetPathState(folder), 2);
    const PathSelectionTree copy(tree);
    EXPECT_EQ(copy.GetShellFolder(), tree.GetShellFolder());
    EXPECT_EQ(copy.GetPathState(folder), 2);
    tree.SetPathState(folder + L"\\b", 7);
    // The file a.txt and the folder b are both at 7 now. Files count as children here, or the
    // state would have been settled without a.txt.
    EXPECT_EQ(tree.GetPathState(folder), 6);

    // Clearing drops the nodes but keeps the root's state and the folder.
    tree.SetPathState(wxString(), 7);
    tree.SetPathState(L"C:\\dir", 0);
    const int rootState = tree.GetPathState(wxString());
    tree.Clear();
    EXPECT_EQ(tree.GetPathState(wxString()), rootState);
    // The 0 of C:\dir went with its node, so the path now takes 7 from the root.
    EXPECT_EQ(tree.GetPathState(L"C:\\dir"), 7);
    EXPECT_EQ(tree.GetShellFolder(), copy.GetShellFolder());
    tree.SetShellFolder(nullptr);
    EXPECT_EQ(tree.GetShellFolder(), nullptr);
}
