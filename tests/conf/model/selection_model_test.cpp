// The selection model over a fixture conf.dat and the sets' scan of a
// fixture tree: file states, exclusions, the check state of a set's files,
// the sets the lists show, and the save read back with sqlite3.
#include "conf/selection/visible_sets.h"
#include "runtime/settings/process_section.h"
#include "stores/selection/backup_set_rule.h"
#include "stores/selection/selection_state.h"
#include "tests/conf/model/selection_fixture.h"

#include <wx/app.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class SelectionModelSaveTest : public SelectionModelTest {
protected:
    void SetUp() override
    {
        SelectionModelTest::SetUp();
        MakeFile("docs/a.txt", 10);
        MakeFile("docs/b.txt", 20);
        MakeFile("docs/c.doc", 30);
        MakeFile("docs/sub/d.txt", 40);
        MakeFile("pics/p.jpg", 50);
        MakeFile("other/o.txt", 60);
        // Documents and Texts both take the text files of docs; Pictures is
        // switched off; Skip, an exclusion set, claims docs\sub.
        MakeConf("INSERT INTO sets VALUES('g1','Documents',1,1,0,0,0);\n"
                 "INSERT INTO sets VALUES('g2','Pictures',0,0,0,0,0);\n"
                 "INSERT INTO sets VALUES('g3','Skip',1,1,1,0,0);\n"
                 "INSERT INTO sets VALUES('g4','Texts',1,1,0,0,0);\n"
                 "INSERT INTO fsitems VALUES(1,1,'C:\\docs');\n"
                 "INSERT INTO fsitems VALUES(2,1,'C:\\pics');\n"
                 "INSERT INTO fsitems VALUES(3,1,'C:\\docs\\sub');\n"
                 "INSERT INTO fsitems VALUES(4,1,'C:\\docs');\n"
                 "INSERT INTO rules(set_id,include,type,operator,extensions,size,and_op_group) "
                 "VALUES(1,1,0,0,'txt',0,0);\n"
                 "INSERT INTO rules(set_id,include,type,operator,extensions,size,and_op_group) "
                 "VALUES(4,1,0,0,'txt',0,0);\n");
        // The model's start scans the sets into the scan cache.
        Write(MachineKey(L"state"), L"set_scan", 1);
        Open();
        ASSERT_TRUE(WaitIdle());
    }

    // Evaluates added on another thread while the user selects and
    // deselects paths and files (and, with readStates, reads their states)
    // twenty times over; whether the evaluation succeeded.
    bool EvaluateBesideTheUsersChanges(BackupSet& added, std::atomic<std::int64_t>& found, bool readStates)
    {
        bool evaluated = false;
        std::thread evaluation([&] { evaluated = model->EvaluateSets(&added, &found, -1); });
        for (int round = 0; round < 20; ++round) {
            model->SelectPath(L"C:\\other");
            model->DeselectFile(L"C:\\docs\\b.txt", true);
            if (readStates)
                model->GetFilesState({L"C:\\docs\\a.txt", L"C:\\docs\\b.txt"});
            model->SelectFile(L"C:\\docs\\b.txt", true);
            model->DeselectPath(L"C:\\other", false, true);
        }
        evaluation.join();
        return evaluated;
    }
};

TEST_F(SelectionModelSaveTest, TheSetsFilesAreCountedAndAFileAnExclusionSetClaimsIsNot)
{
    // a.txt and b.txt; d.txt is Skip's; p.jpg's set is off; c.doc no set takes.
    EXPECT_EQ(Totals(), (Sum{2, 30}));
    EXPECT_EQ(model->GetFileState(L"C:\\docs\\a.txt"), 7);
    EXPECT_EQ(model->GetFileState(L"C:\\docs\\sub\\d.txt"), 0);
    EXPECT_EQ(model->GetPathState(L"C:\\docs\\sub\\d.txt"), 0);
    EXPECT_EQ(model->GetFileState(L"C:\\pics\\p.jpg"), 0);
    EXPECT_EQ(model->GetFileState(L"C:\\docs\\c.doc"), 0);
    EXPECT_EQ(Conf("SELECT COUNT(*) FROM exclusions;"), "0\n");
}

TEST_F(SelectionModelSaveTest, AFolderAnExclusionSetClaimsIsNotSelected)
{
    const int before = model->GetPathState(L"C:\\docs\\sub");
    model->SelectPath(L"C:\\docs\\sub");
    EXPECT_EQ(model->GetPathState(L"C:\\docs\\sub"), before);
    EXPECT_TRUE(model->IsIdle());
    EXPECT_EQ(Totals(), (Sum{2, 30}));
}

TEST_F(SelectionModelSaveTest, SaveWritesTheSelectionAndTheDeselectedFilesOfActiveSetsOnce)
{
    model->DeselectFile(L"C:\\docs\\a.txt", true);
    model->SelectPath(L"C:\\other");
    model->SelectFile(L"C:\\pics\\p.jpg", true);
    // Without an entry of its own a file changes only the estimate.
    model->DeselectFile(L"C:\\other\\o.txt", true);
    model->SelectFile(L"C:\\other\\o.txt", true);
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(model->GetFileState(L"C:\\other\\o.txt"), 0);
    EXPECT_EQ(Totals(), (Sum{3, 20 + 50 + 60}));
    ASSERT_TRUE(model->Save());

    // Every drive is listed; below it what differs from its parent.
    EXPECT_EQ(Conf("SELECT state, folder FROM filesystem ORDER BY folder;"),
              "2|C:\n"
              "7|C:\\docs\\a.txt\n"
              "7|C:\\docs\\b.txt\n"
              "7|C:\\other\n"
              "0|Z:\n");
    EXPECT_EQ(Conf("SELECT name, user, selected, excluded FROM sets ORDER BY name;"),
              "Documents|1|1|0\nPictures|0|0|0\nSkip|1|1|1\nTexts|1|1|0\n");
    EXPECT_EQ(Conf("SELECT sets.name, include, folder FROM fsitems JOIN sets ON sets.rowid = set_id "
                   "WHERE include = 1 ORDER BY name;"),
              "Documents|1|C:\\docs\nPictures|1|C:\\pics\nSkip|1|C:\\docs\\sub\nTexts|1|C:\\docs\n");
    EXPECT_EQ(Conf("SELECT sets.name, include, type, extensions FROM rules JOIN sets ON sets.rowid = set_id "
                   "ORDER BY name;"),
              "Documents|1|0|txt\nTexts|1|0|txt\n");
    // a.txt, which two active sets take, and d.txt, which Skip claimed.
    EXPECT_EQ(Conf("SELECT file FROM exclusions ORDER BY file;"), "C:\\docs\\a.txt\nC:\\docs\\sub\\d.txt\n");

    model->SelectFile(L"C:\\docs\\a.txt", true);
    ASSERT_TRUE(model->Save());
    EXPECT_EQ(Conf("SELECT file FROM exclusions;"), "C:\\docs\\sub\\d.txt\n");
}

TEST_F(SelectionModelSaveTest, AnEvaluationOnAnotherThreadMeetsTheUsersChanges)
{
    for (int file = 0; file < 300; ++file)
        MakeFile("more/file" + std::to_string(file), 3);
    BackupSet added;
    added.guid = L"{new}";
    added.name = L"More";
    added.selected = true;
    added.folders.SetPathState(L"C:\\more", 7);
    std::atomic<std::int64_t> found = 0;
    ASSERT_TRUE(EvaluateBesideTheUsersChanges(added, found, true));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(found, 300);
    EXPECT_EQ(added.countedPaths.size(), 300u);
    // a.txt, b.txt and the new set's files.
    EXPECT_EQ(Totals(), (Sum{302, 30 + 900}));
    EXPECT_EQ(CountedRecords(), 302);
}

// The size rule reads each file's attributes from the shared cache after
// the walk, while the user's changes read and add records beside it.
TEST_F(SelectionModelSaveTest, ASizeRuleEvaluatedOnAnotherThreadReadsTheCacheBesideTheUsersChanges)
{
    for (int file = 0; file < 200; ++file)
        MakeFile("sized/big" + std::to_string(file), 3);
    for (int file = 0; file < 100; ++file)
        MakeFile("sized/small" + std::to_string(file), 1);
    BackupSet added;
    added.guid = L"{sized}";
    added.name = L"Sized";
    added.selected = true;
    added.folders.SetPathState(L"C:\\sized", SelectionState::FullyMarked);
    added.rules.resize(1);
    added.rules[0].InitSizeRule(RuleOperator::Greater, 2, 0, true);
    std::atomic<std::int64_t> found = 0;
    ASSERT_TRUE(EvaluateBesideTheUsersChanges(added, found, false));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(found, 300);
    EXPECT_EQ(added.countedPaths.size(), 200u);
    EXPECT_EQ(added.countedSize, 600);
}

TEST_F(SelectionModelSaveTest, AStateSyncBesideTheUsersChangesLeavesTheFileStatesOfTheTree)
{
    // The sync's end reaches the model as an event, handled on this thread.
    const auto syncEnds = [this] {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (model->IsBusy()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            wxTheApp->ProcessPendingEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };
    std::atomic<bool> changing = true;
    std::thread user([&] {
        while (changing) {
            model->DeselectFile(L"C:\\docs\\b.txt", true);
            model->SelectPath(L"C:\\other");
            model->GetFilesState({L"C:\\docs\\a.txt", L"C:\\docs\\b.txt"});
            model->SelectFile(L"C:\\docs\\b.txt", true);
            model->DeselectPath(L"C:\\other", false, true);
        }
    });
    bool ended = true;
    for (int round = 0; round < 5 && ended; ++round) {
        model->StartStateSync(nullptr);
        ended = syncEnds();
    }
    changing = false;
    user.join();
    ASSERT_TRUE(ended);

    // Each way: a file deselected in the list but selected in the tree, and
    // the other way round.
    model->DeselectFile(L"C:\\docs\\a.txt", false);
    model->DeselectPath(L"C:\\docs\\b.txt", false, false);
    ASSERT_EQ(model->GetFileState(L"C:\\docs\\a.txt"), 0);
    ASSERT_EQ(model->GetFileState(L"C:\\docs\\b.txt"), 7);
    model->StartStateSync(nullptr);
    ASSERT_TRUE(syncEnds());
    EXPECT_EQ(model->GetFileState(L"C:\\docs\\a.txt"), 7);
    EXPECT_EQ(model->GetFileState(L"C:\\docs\\b.txt"), 0);
    EXPECT_EQ(model->GetFileState(L"C:\\docs\\sub\\d.txt"), 0);
}

TEST_F(SelectionModelSaveTest, TheCheckStateOfASetsFiles)
{
    model->DeselectFile(L"C:\\docs\\a.txt", true);
    const struct {
        const char* name;
        PathSet paths;
        int state;
    } cases[] = {
        {"none", {}, 0},
        {"none with an entry", {L"C:\\other\\o.txt", L"C:\\nowhere"}, 0},
        {"all selected", {L"C:\\docs\\b.txt"}, 6},
        {"all selected and one without an entry", {L"C:\\docs\\b.txt", L"C:\\nowhere"}, 6},
        {"none selected", {L"C:\\docs\\a.txt", L"C:\\docs\\sub\\d.txt"}, 0},
        {"some selected", {L"C:\\docs\\a.txt", L"C:\\docs\\b.txt"}, 2},
    };
    for (const auto& test : cases)
        EXPECT_EQ(model->GetFilesState(test.paths), test.state) << test.name;
}

TEST_F(SelectionModelTest, ASaveTheStoreRefusesLeavesConfDatAsItWas)
{
    MakeFile("docs/a.txt", 10);
    // A later program's layout: read, never written.
    MakeConf("INSERT INTO sets VALUES('g1','Documents',1,1,0,0,0);\n"
             "INSERT INTO fsitems VALUES(1,1,'C:\\docs');\n"
             "PRAGMA user_version = 2;\n");
    const std::string before = root.ReadFile("etc/vantor/conf.dat");
    Open();
    model->SelectPath(L"C:\\docs");
    model->DeselectFile(L"C:\\docs\\a.txt", true);
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(model->Save());
    EXPECT_EQ(root.ReadFile("etc/vantor/conf.dat"), before);
}

TEST_F(SelectionModelTest, TheListsShowSetsByTheirKindAndTheOptions)
{
    std::vector<BackupSet> sets(5);
    const wchar_t* names[] = {L"user", L"files", L"shadow", L"empty", L"exclusion"};
    for (size_t i = 0; i < sets.size(); ++i)
        sets[i].name = names[i];
    sets[0].user = true;
    sets[1].countedPaths.insert(L"C:\\x");
    sets[2].countedEntries.insert(L"VSS\\x");
    sets[4].excluded = true;
    sets[4].user = true;
    const struct {
        long showHiddenSets;
        long showAdvancedFeatures;
        std::vector<wxString> shown;
    } cases[] = {
        {0, 0, {L"user", L"files", L"shadow"}},
        {1, 0, {L"user", L"files", L"shadow", L"empty"}},
        {0, 1, {L"user", L"files", L"shadow", L"exclusion"}},
        {1, 1, {L"user", L"files", L"shadow", L"empty", L"exclusion"}},
    };
    for (const auto& test : cases) {
        Write(MachineKey(L"options"), L"showhiddensets", test.showHiddenSets);
        Write(MachineKey(L"options"), L"showadvancedfeatures", test.showAdvancedFeatures);
        DeleteSettingsSections();
        std::vector<wxString> shown;
        for (const BackupSet* set : CollectVisibleSets(sets))
            shown.push_back(set->name);
        EXPECT_EQ(shown, test.shown) << test.showHiddenSets << test.showAdvancedFeatures;
    }
}

} // namespace
