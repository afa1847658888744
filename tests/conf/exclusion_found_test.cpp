// An exclusion set against the size estimate, with the application's top
// window receiving the events: the files it claims below a selected folder
// are never counted and are deselected, each announced once; switching the
// set off releases them without selecting them again.
#include "tests/conf/model_fixture.h"

namespace {

class ExclusionFoundTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        MakeFile("data/x.txt", 10);
        MakeFile("data/y.tmp", 20);
        MakeFile("data/sub/z.tmp", 40);
        MakeFile("data/sub/w.txt", 80);
        // An exclusion set, switched on, of the temporary files below data.
        MakeConf("INSERT INTO sets VALUES('g1','Temporary files',1,1,1,0,0);\n"
                 "INSERT INTO fsitems VALUES(1,1,'C:\\data');\n"
                 "INSERT INTO rules(set_id,include,type,operator,extensions,size,and_op_group) "
                 "VALUES(1,1,0,0,'tmp',0,0);\n");
        Open();
    }

    bool Excluded(const wxString& path)
    {
        StatCacheLock guard(cache);
        const WIN32_FILE_ATTRIBUTE_DATA* record = cache.Find(path);
        return record && (record->dwFileAttributes & StatExcluded);
    }
};

TEST_F(ExclusionFoundTest, ClaimedFilesAreNeverCountedAndEachIsAnnouncedOnce)
{
    model->SelectPath(L"C:\\data");
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(Pump([&] { return found.size() >= 2; }));
    // Every event was queued before the estimate went idle.
    wxTheApp->ProcessPendingEvents();
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<wxString>{L"C:\\data\\sub\\z.tmp", L"C:\\data\\y.tmp"}));
    EXPECT_EQ(Files(), 2);
    EXPECT_EQ(Bytes(), 90);
    EXPECT_EQ(model->GetPathState(L"C:\\data\\y.tmp"), 0);
    EXPECT_EQ(model->GetPathState(L"C:\\data\\sub\\z.tmp"), 0);
    EXPECT_EQ(model->GetPathState(L"C:\\data\\x.txt"), 7);

    // Switched off as the set list does it: the set toggled, then evaluated.
    BackupSet& set = store->GetSets().sets[0];
    set.selected = false;
    ASSERT_TRUE(model->EvaluateSets(&set, nullptr, 0));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(Excluded(L"C:\\data\\y.tmp"));
    EXPECT_EQ(Files(), 2);
    EXPECT_EQ(model->GetPathState(L"C:\\data\\y.tmp"), 0);
    EXPECT_EQ(found.size(), 2u);

    // Until the user selects it again.
    model->SelectPath(L"C:\\data\\y.tmp");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Files(), 3);
    EXPECT_EQ(Bytes(), 110);
}

TEST_F(ExclusionFoundTest, SwitchingTheSetOnTakesTheFilesItClaimsOutOfTheEstimate)
{
    BackupSet& set = store->GetSets().sets[0];
    set.selected = false;
    ASSERT_TRUE(model->EvaluateSets(&set, nullptr, 0));
    model->SelectPath(L"C:\\data");
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Files(), 4);

    set.selected = true;
    std::atomic<std::int64_t> claimed = 0;
    ASSERT_TRUE(model->EvaluateSets(&set, &claimed, 0));
    EXPECT_EQ(claimed, 2);
    EXPECT_EQ(Files(), 2);
    EXPECT_EQ(Bytes(), 90);
    EXPECT_EQ(model->GetPathState(L"C:\\data\\sub\\z.tmp"), 0);
    EXPECT_TRUE(found.empty());
}

} // namespace
