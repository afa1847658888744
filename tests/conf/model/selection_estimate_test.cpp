// The size estimate on a fixture tree: selections and deselections that
// overlap while walks run are merged, the totals end equal to what find
// sums over the selection, and every counted file is marked once.
#include "tests/conf/model/selection_fixture.h"

#include <vector>

namespace {

// What the always-excluded list takes out of a walk of the whole root.
const char AlwaysExcluded[] = "-path ROOT/etc/vantor -o -path ROOT/var/lib/vantor -o -path ROOT/var/lib/windows";

class EstimateTest : public SelectionModelTest {
protected:
    void SetUp() override
    {
        SelectionModelTest::SetUp();
        // Big enough that a walk of f1 takes many steps, so that the later
        // changes meet it running.
        for (int folder = 0; folder < 3; ++folder)
            for (int file = 0; file < 150; ++file)
                MakeFile("data/f1/s" + std::to_string(folder) + "/file" + std::to_string(file) + ".dat",
                         size_t(file * 7 + folder));
        for (int file = 0; file < 60; ++file)
            MakeFile("data/f1/sub/deep/file" + std::to_string(file), size_t(1000 + file));
        for (int file = 0; file < 40; ++file)
            MakeFile("data/f2/file" + std::to_string(file), size_t(300 + file));
        MakeFile("data/a/a0", 11);
        MakeFile("data/a/a1", 13);
        MakeFile("data/ab/b0", 17);
        MakeFile("data/ab/b1", 19);
        MakeFile("data/f1/.hidden", 23);
        MakeFile("data/.hiddenfolder/h0", 29);
        MakeFile("data/empty.dat", 0);
        // A link is a reparse point: never walked or counted.
        std::filesystem::create_directory_symlink("../f2", root.Posix("data/f1/link"));
        std::filesystem::create_symlink("../a/a0", root.Posix("data/f1/filelink"));
        Open();
    }
};

TEST_F(EstimateTest, OverlappingChangesOfTheWholeDriveEndAtWhatFindCounts)
{
    model->SelectPath(L"C:\\data\\f1");
    model->SelectPath(L"C:\\");
    model->DeselectPath(L"C:\\data\\f1\\sub", false, true);
    model->SelectPath(L"C:\\data\\f2");
    model->DeselectPath(L"C:\\data\\f2", false, true);
    model->SelectPath(L"C:\\data\\a");
    model->DeselectPath(L"C:\\data\\a", false, true);
    ASSERT_TRUE(WaitIdle());
    const Sum expected = Find(std::string("ROOT \\( ") + AlwaysExcluded +
                              " -o -path ROOT/data/f1/sub -o -path ROOT/data/f2 -o -path ROOT/data/a \\) -prune -o");
    ASSERT_GT(expected.files, 450);
    EXPECT_EQ(Totals(), expected);
    EXPECT_EQ(CountedRecords(), expected.files);
}

// The walk of data meets f1's files counted by f1's ended walk, so its own
// list of counted files does not hold them.
TEST_F(EstimateTest, DeselectionInsideARunningWalkTakesOutWhatAnEndedWalkCounted)
{
    model->SelectPath(L"C:\\data\\f1");
    ASSERT_TRUE(WaitIdle());
    {
        // The worker cannot step while the cache is held, so the
        // deselection is merged while the walk of data runs. SelectPath
        // would take the held lock for its exclusion test: the walk is
        // queued as SelectPath queues it.
        StatCacheLock hold(cache);
        model->GetCalculator().AddOperation(ChurnOperation(L"C:\\data", ChurnAdd, false));
        model->DeselectPath(L"C:\\data\\f1\\sub", false, true);
    }
    ASSERT_TRUE(WaitIdle());
    const Sum expected = Find("ROOT/data -path ROOT/data/f1/sub -prune -o");
    EXPECT_EQ(Totals(), expected);
    EXPECT_EQ(CountedRecords(), expected.files);
}

TEST_F(EstimateTest, MergedOperationsCountEachSelectedFileOnce)
{
    enum Action { Select, SelectAsFile, Deselect, Idle };
    struct Step {
        Action action;
        const wchar_t* path;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        // find's arguments for each part of the selection; none when empty.
        std::vector<const char*> selection;
    } cases[] = {
        {"a folder, then its parent while it is walked",
         {{Select, L"C:\\data\\f1"}, {Select, L"C:\\data"}},
         {"ROOT/data"}},
        {"a folder deselected before its walk ends", {{Select, L"C:\\data\\f1"}, {Deselect, L"C:\\data\\f1"}}, {}},
        {"a sub-folder deselected while the walk runs",
         {{Select, L"C:\\data\\f1"}, {Deselect, L"C:\\data\\f1\\sub"}},
         {"ROOT/data/f1 -path ROOT/data/f1/sub -prune -o"}},
        {"a sibling whose name begins with the deselected one's stays",
         {{Select, L"C:\\data\\a"}, {Select, L"C:\\data\\ab"}, {Deselect, L"C:\\data\\a"}},
         {"ROOT/data/ab"}},
        {"a root that is a file counts that file", {{Select, L"C:\\data\\f2\\file3"}}, {"ROOT/data/f2/file3"}},
        {"a root with a trailing backslash", {{Select, L"C:\\data\\ab\\"}}, {"ROOT/data/ab"}},
        {"a folder selected twice", {{Select, L"C:\\data\\f2"}, {Select, L"C:\\data\\f2"}}, {"ROOT/data/f2"}},
        {"a folder selected as a file too counts its files only",
         {{Select, L"C:\\data\\f2"}, {SelectAsFile, L"C:\\data\\f2"}},
         {"ROOT/data/f2"}},
        {"a sub-folder selected again inside a deselected one",
         {{Select, L"C:\\data"}, {Deselect, L"C:\\data\\f1"}, {Select, L"C:\\data\\f1\\sub"}},
         {"ROOT/data -path ROOT/data/f1 -prune -o", "ROOT/data/f1/sub"}},
        {"a deselection of what nothing counted", {{Deselect, L"C:\\data"}}, {}},
        {"a parent deselected after its child's walk ended",
         {{Select, L"C:\\data\\f1"}, {Idle, {}}, {Deselect, L"C:\\data"}},
         {}},
        {"a child deselected after its parent's walk ended",
         {{Select, L"C:\\data"}, {Idle, {}}, {Deselect, L"C:\\data\\f1"}},
         {"ROOT/data -path ROOT/data/f1 -prune -o"}},
        {"nothing", {}, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        cache.Reset();
        Open();
        for (const Step& step : test.steps) {
            if (step.action == Select)
                model->SelectPath(step.path);
            else if (step.action == SelectAsFile)
                model->SelectFile(step.path, true);
            else if (step.action == Deselect)
                model->DeselectPath(step.path, false, true);
            else
                ASSERT_TRUE(WaitIdle());
        }
        ASSERT_TRUE(WaitIdle());
        Sum expected;
        for (const char* part : test.selection)
            expected = expected + Find(part);
        EXPECT_EQ(Totals(), expected);
        EXPECT_EQ(CountedRecords(), expected.files);
    }
}

} // namespace
