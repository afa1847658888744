// Backup sets: the one test by which a file belongs to a set, and copies.
#include "stores/config/stat_machine.h"
#include "stores/selection/backup_set.h"
#include "stores/selection/backup_set_list.h"
#include "tests/stores/selection_fixture.h"

#include <gtest/gtest.h>

namespace {

// Supplies one set whose tree, rule and overlap with the always-excluded list can each decide a
// case.
class BackupSetTest : public SelectionMachine {
protected:
    // Writes its files on each call, then returns the set by value, so the caller may change it
    // freely.
    BackupSet DocumentsSet()
    {
        root.WriteFile("home/ann/Dokumente/a.txt", "text");
        root.WriteFile("home/ann/Dokumente/a.doc", "doc");
        root.WriteFile("home/ann/Dokumente/private/b.txt", "secret");
        root.WriteFile("home/ann/Dokumente/Temp/c.txt", "temporary");
        PathSelectionTree folders;
        folders.SetPathState(L"C:\\home\\ann\\Dokumente", 7);
        // Clearing the subfolder after marking its parent leaves an exception inside the selected
        // folder.
        folders.SetPathState(L"C:\\home\\ann\\Dokumente\\private", 0);
        // Selected on purpose although the machine excludes it, to show which of the two wins.
        folders.SetPathState(L"C:\\tmp", 7);
        BackupSetRule text;
        wxArrayString extensions;
        // Extensions are given without the dot.
        extensions.Add(L"txt");
        text.InitExtensionRule(extensions, 0, true);
        return BackupSet(L"{guid}", L"Documents", {text}, folders, PathSelectionTree(), true, true, false, false,
                         false, 1);
    }
};

} // namespace

// A file needs all three conditions. b.txt passes the rule but fails the tree, a.doc the reverse,
// and d.txt passes both yet is always excluded. new\e.txt was never written: for an extension rule
// the path alone is enough.
TEST_F(BackupSetTest, IncludesFileNeedsTreeRulesAndNoExclusion)
{
    root.WriteFile("tmp/d.txt", "");
    RebuildAlwaysExcluded();
    const BackupSet set = DocumentsSet();
    ConcreteStatMachine attributes;
    const struct {
        const wchar_t* path;
        bool included;
    } cases[] = {
        {L"C:\\home\\ann\\Dokumente\\a.txt", true},
        {L"C:\\home\\ann\\Dokumente\\new\\e.txt", true},
        {L"C:\\home\\ann\\Dokumente\\a.doc", false},        // the rule
        {L"C:\\home\\ann\\Dokumente\\private\\b.txt", false}, // the tree
        {L"C:\\home\\ann\\other.txt", false},
        {L"C:\\tmp\\d.txt", false}, // always excluded, though selected
    };
    for (const auto& entry : cases)
        EXPECT_EQ(set.IncludesFile(entry.path, attributes), entry.included) << wxString(entry.path).utf8_string();
}

// Changes the copy, then reads the original. With a shared tree a.txt would read 8 in both lists,
// because it takes its state from the cleared folder, instead of keeping 7 in the original.
TEST_F(BackupSetTest, CopiesOwnTheirTrees)
{
    BackupSetList list;
    list.sets.push_back(DocumentsSet());
    list.exclusions.insert(L"C:\\home\\ann\\Dokumente\\a.txt");
    BackupSetList copy = list;
    copy.sets[0].folders.SetPathState(L"C:\\home\\ann\\Dokumente", 0);
    copy.sets[0].rules.clear();
    EXPECT_EQ(list.sets[0].folders.GetPathState(L"C:\\home\\ann\\Dokumente\\a.txt"), 7);
    EXPECT_EQ(list.sets[0].rules.size(), 1u);
    EXPECT_EQ(copy.sets[0].folders.GetPathState(L"C:\\home\\ann\\Dokumente\\a.txt"), 8);
    EXPECT_EQ(copy.exclusions, list.exclusions);
    EXPECT_EQ(copy.sets[0].guid, L"{guid}");
}
