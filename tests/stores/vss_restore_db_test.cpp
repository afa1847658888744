/*
 * Follows VSS restore requests through the state database: a request is stored with its backup
 * sets, begun, finished with a result for each set, and read back. VssRestoreDb does the work,
 * while the sqlite3 program looks at vss_restores and vss_results from outside. The remaining
 * tests cover an unknown id, the clean-up of requests without a staging folder, and a file that
 * cannot be read.
 */
#include "stores/restores/vss_restore_db.h"
#include "stores/state/state_database.h"
#include "tests/stores/stores_fixture.h"

namespace {

class VssRestoreDbTest : public StoresTest {
protected:
    void SetUp() override
    {
        // The base class has to make the folders first. PrepareStateDb then creates the VSS
        // tables, which the tests expect to find.
        StoresTest::SetUp();
        ASSERT_TRUE(PrepareStateDb());
    }

    std::string StateFile() const { return DataFile("state.dat"); }
    // Dumps both tables as SQL, so a change to any column of any row shows up in a comparison.
    std::string VssRows() const
    {
        return SqliteOutput(StateFile(), ".dump vss_restores\n.dump vss_results\n");
    }
};

TEST_F(VssRestoreDbTest, BeginningAnUnknownRequestWritesNothing)
{
    VssRestoreDb vss;
    // A real request is stored first, so that the comparison would also notice if beginning id 99
    // touched another request's row.
    ASSERT_GT(vss.RequestVssRestore(wxS("C:\\staging"), {1}, false), 0);
    const std::string before = VssRows();
    wxString folder;
    std::set<std::int64_t> sets;
    bool authoritative = false;
    EXPECT_FALSE(vss.BeginVssRestore(99, folder, sets, authoritative));
    EXPECT_NE(log.text.find("Invalid vssRestoreId: 99"), std::string::npos) << log.text;
    EXPECT_EQ(VssRows(), before);
}

TEST_F(VssRestoreDbTest, RequestIsBegunAndFinishedWithEverySet)
{
    VssRestoreDb vss;
    const std::int64_t requestId = vss.RequestVssRestore(wxS("C:\\staging\\one"), {3, 5, 7}, true);
    ASSERT_GT(requestId, 0);

    wxString folder;
    std::set<std::int64_t> sets;
    bool authoritative = false;
    ASSERT_TRUE(vss.BeginVssRestore(requestId, folder, sets, authoritative));
    EXPECT_EQ(folder, wxS("C:\\staging\\one"));
    EXPECT_EQ(sets, (std::set<std::int64_t>{3, 5, 7}));
    EXPECT_TRUE(authoritative);
    // Beginning sets only the start time; the end time stays null until FinishVssRestore.
    EXPECT_EQ(SqliteOutput(StateFile(), "SELECT start_time > 1600000000, end_time IS NULL FROM vss_restores;\n"),
              "1|1\n");

    // Each entry holds the set id, component result, writer status and restore flags, as the query
    // below reads them. The final -3 is the result of the whole request and goes to vss_restores.
    vss.FinishVssRestore({{3, 0, 1, 2}, {5, -1, 8, 0}, {7, 4, 1, 1}}, requestId, -3);
    EXPECT_EQ(SqliteOutput(StateFile(), "SELECT backup_set_id, component_result, writer_status, restore_flags "
                                        "FROM vss_results ORDER BY backup_set_id;\n"
                                        "SELECT end_time >= start_time, result FROM vss_restores;\n"),
              "3|0|1|2\n5|-1|8|0\n7|4|1|1\n1|-3\n");

    std::int64_t startTime = 0;
    std::int64_t endTime = 0;
    std::int32_t result = 0;
    std::vector<VssSetResult> results;
    ASSERT_TRUE(vss.GetSetRestoreStatus(requestId, startTime, endTime, result, results));
    EXPECT_GT(startTime, 1600000000);
    EXPECT_GE(endTime, startTime);
    EXPECT_EQ(result, -3);
    ASSERT_EQ(results.size(), 3u);
    // Set 5 is expected second, so the results have to come back in the order of their set ids.
    EXPECT_EQ(results[1].backupSetId, 5);
    EXPECT_EQ(results[1].componentResult, -1);
    EXPECT_EQ(results[1].writerStatus, 8);

    std::int64_t lastId = 0;
    ASSERT_TRUE(vss.GetLastRestoreInfo(lastId, folder, authoritative, result, sets));
    EXPECT_EQ(lastId, requestId);
    EXPECT_EQ(sets.size(), 3u);
    EXPECT_EQ(log.text, "");
    ExpectIntegrity(StateFile());
}

TEST_F(VssRestoreDbTest, CleanUpDropsRequestsWhoseStagingFolderIsGone)
{
    root.WriteFile("staging/kept/data", "x");
    VssRestoreDb vss;
    // The trailing backslash must not make the existing folder count as gone.
    const std::int64_t kept = vss.RequestVssRestore(wxS("C:\\staging\\kept\\"), {1}, false);
    vss.RequestVssRestore(wxS("C:\\staging\\gone"), {1, 2}, false);
    vss.RequestVssRestore(wxS("C:\\staging\\gone"), {3}, false);
    vss.RequestVssRestore(wxS(""), {4}, false);
    // The folder is a file: not a staging folder.
    root.WriteFile("staging/file", "x");
    vss.RequestVssRestore(wxS("C:\\staging\\file"), {5}, false);

    EXPECT_TRUE(vss.RemoveDeletedRestoreInfo());
    // The result rows must go together with their request. If the kept id is 1, the output is "1"
    // and then "1|1".
    EXPECT_EQ(SqliteOutput(StateFile(), "SELECT vss_restore_id FROM vss_restores;\n"
                                        "SELECT vss_restore_id, backup_set_id FROM vss_results;\n"),
              std::to_string(kept) + "\n" + std::to_string(kept) + "|1\n");
    ExpectIntegrity(StateFile());
}

TEST_F(VssRestoreDbTest, UnreadableStateFileFailsEveryOperation)
{
    const std::string garbage(4096, 'x');
    // Overwrites the database that SetUp prepared, before VssRestoreDb opens it.
    root.WriteFile("var/lib/vantor/state.dat", garbage);
    VssRestoreDb vss;
    wxString folder;
    std::set<std::int64_t> sets;
    bool authoritative = false;
    EXPECT_FALSE(vss.BeginVssRestore(1, folder, sets, authoritative));
    EXPECT_FALSE(vss.RemoveDeletedRestoreInfo());
    EXPECT_NE(log.text.find("Could not open VSS restore DB (26: "), std::string::npos) << log.text;
    // Opening reports 26, and the operations after it fail with 14, SQLITE_CANTOPEN, instead of
    // working without a database.
    EXPECT_NE(log.text.find("BeginVssRestore error (14: "), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("RemoveDeletedRestoreInfo error (14: "), std::string::npos) << log.text;
    // Unlike PrepareStateDb, this class leaves an unreadable file exactly as it found it.
    EXPECT_EQ(root.ReadFile("var/lib/vantor/state.dat"), garbage);
}

} // namespace
