// The history window and the history queries of the status application,
// against state.dat fixtures made with sqlite3.
#include "client/history/history_reading.h"
#include "platform/drives/drive_map.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/settings_section.h"
#include "status/app/history_frame.h"
#include "status/app/status_settings.h"
#include "stores/state/state_database.h"
#include "tests/conf/conf_fixture.h"

#include <cstdio>

namespace {

// Fills state.dat through the sqlite3 program, reads it back through the status application's
// history queries, and compares the results with fixed values and with sqlite3's own counts. SetUp
// prepares the database and stores its path in stateDb, which Sqlite and through it AddRun need.
// AddRun writes a run with its file rows, and Ids reduces loaded entries to their ids. The last
// test leaves the database rows aside and follows the window size through the settings instead.
class HistoryWindowTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        ASSERT_TRUE(PrepareStateDb());
        // The sqlite3 program needs the POSIX path. A failed assertion here makes GoogleTest skip
        // the test body, so no test runs with stateDb unset.
        ASSERT_TRUE(ToPosixPath(GetDataFilePath(0).ToStdWstring(), stateDb));
    }
    // Runs sql on state.dat with the sqlite3 program; its output.
    std::string Sqlite(const std::string& sql)
    {
        // The shell sees sql inside double quotes, so it must hold no double quote, dollar sign or
        // backtick. The separator turns a two-column row into "3,900" and a newline, the form the
        // tests compare with.
        const std::string command = "sqlite3 -batch -separator , '" + stateDb + "' \"" + sql + "\"";
        std::string output;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t count;
            while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
                output.append(buffer, count);
            pclose(pipe);
        }
        return output;
    }
    // Adds one file row for each element of detailFlags. The files argument is stored on its own,
    // so a run can claim 10 files with only five rows.
    void AddRun(int id, int start, int result, int files, const std::vector<int>& detailFlags)
    {
        std::string sql = "INSERT INTO history VALUES(" + std::to_string(id) + "," + std::to_string(start) + "," +
                          std::to_string(start + 60) + "," + std::to_string(result) + "," + std::to_string(files) +
                          ",5000,0);";
        // File ids start at 1 and patch sizes grow by 100, so four rows hold 100, 200, 300 and
        // 400. A sum then helps tell which rows a query took.
        for (size_t i = 0; i < detailFlags.size(); ++i)
            sql += "INSERT INTO history_details(backup_id,file_id,flags,patch_size,file_size,prepare_time,send_time,"
                   "mtime) VALUES(" + std::to_string(id) + "," + std::to_string(i + 1) + "," +
                   std::to_string(detailFlags[i]) + "," + std::to_string(100 * (i + 1)) + ",0,0,0,0);";
        ASSERT_EQ(Sqlite(sql), "");
    }
    // Keeps the order of the entries, so comparing ids checks the sorting too.
    static std::vector<std::int64_t> Ids(const HistoryEntries& entries)
    {
        std::vector<std::int64_t> ids;
        for (const auto& entry : entries)
            ids.push_back(entry->GetBackupId());
        return ids;
    }

    std::string stateDb;
};

TEST_F(HistoryWindowTest, FilteredRunsAgreeWithTheDatabase)
{
    // Run 1 succeeded with 10 files, 3 of them not opened; run 2, newer, failed.
    AddRun(1, 1000, 0, 10, {0x200, 0x200, 0x200, 0x3, 0x1});
    AddRun(2, 2000, -5, 4, {0x2, 0x20, 0x400, 0x1, 0x0});
    EXPECT_EQ(Ids(LoadFilteredHistoryEntries(HistoryFilter::Successful, false, 1)), std::vector<std::int64_t>{1});
    EXPECT_EQ(Ids(LoadFilteredHistoryEntries(HistoryFilter::Failed, false, 1)), std::vector<std::int64_t>{2});
    // A last argument of -1 gives both runs, newest first, while 0 on the next line gives none.
    EXPECT_EQ(Ids(LoadFilteredHistoryEntries(HistoryFilter::All, true, -1)), (std::vector<std::int64_t>{2, 1}));
    EXPECT_TRUE(LoadFilteredHistoryEntries(HistoryFilter::All, true, 0).empty());

    const HistoryEntries all = LoadFilteredHistoryEntries(HistoryFilter::All, true, -1);
    // Index 1 is run 1, because the newer run 2 comes first.
    const HistoryEntry::DetailTotals& first = all[1]->GetTotals();
    EXPECT_EQ(first.openedFiles, 7);
    EXPECT_EQ(Sqlite("SELECT files - (SELECT COUNT(*) FROM history_details WHERE backup_id = 1 AND flags & 512 = 512) "
                     "FROM history WHERE backup_id = 1"),
              "7\n");
    // Bit 1 is set in 0x3 and 0x1, the fourth and fifth rows, so both sides give 2 files and 400 +
    // 500 = 900 bytes.
    EXPECT_EQ(std::to_string(first.preparedFiles) + "," + std::to_string(first.preparedBytes) + "\n",
              Sqlite("SELECT COUNT(*), SUM(patch_size) FROM history_details WHERE backup_id = 1 AND flags & 1 = 1"));
    // Without flag totals they stay 0.
    EXPECT_EQ(LoadFilteredHistoryEntries(HistoryFilter::Successful, false, 1)[0]->GetTotals().preparedFiles, 0);
}

TEST_F(HistoryWindowTest, IncompleteStatsCountFilesWithoutAFinishingFlag)
{
    // The mask 1058 used below is 0x422, that is 0x400, 0x20 and 0x2 together. Each row here has
    // at least one of those bits, so nothing counts as incomplete.
    AddRun(1, 1000, -5, 4, {0x2, 0x20, 0x400, 0x422});
    // Only the first row has a bit of the mask; the other three count, with 200 + 300 + 400 = 900
    // bytes. Backup 77 has no rows and must still load, as zeros.
    AddRun(2, 2000, -5, 4, {0x2, 0x1, 0x0, 0x200});
    const struct {
        std::int64_t backupId;
        const char* expected;
    } cases[] = {{1, "0,0"}, {2, "3,900"}, {77, "0,0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.backupId);
        // Starting from -1 shows that a zero was written by the call and not left over.
        std::int64_t count = -1;
        std::int64_t size = -1;
        ASSERT_TRUE(LoadIncompleteStats(c.backupId, count, size));
        EXPECT_EQ(std::to_string(count) + "," + std::to_string(size), c.expected);
        // SUM over no rows is NULL, which sqlite3 would print as nothing; IFNULL makes it the 0
        // expected for runs 1 and 77.
        EXPECT_EQ(Sqlite("SELECT COUNT(*), IFNULL(SUM(patch_size), 0) FROM history_details WHERE backup_id = " +
                         std::to_string(c.backupId) + " AND flags & 1058 = 0"),
                  std::string(c.expected) + "\n");
    }
}

TEST_F(HistoryWindowTest, TheWindowKeepsItsSizeAndItsMinimum)
{
    auto* frame = new HistoryFrame([] {}, [] { return false; });
    EXPECT_EQ(frame->GetTitle(), "t1039[t1002]");
    EXPECT_EQ(frame->GetMinSize(), wxSize(HistoryFrame::MinimumWidth, HistoryFrame::MinimumHeight));
    frame->Show();
    frame->SetSize(640, 420);
    // The new size may arrive only with later window events, so the test waits for it before
    // closing.
    ASSERT_TRUE(Pump([&] { return frame->GetSize() == wxSize(640, 420); }));
    bool closed = false;
    frame->Close();
    // Read without pumping events: Close must have stored the size by the time it returns.
    EXPECT_EQ(GetHistoryWindowSize(), wxSize(640, 420));
    auto* again = new HistoryFrame([&closed] { closed = true; }, [] { return false; });
    EXPECT_EQ(again->GetSize(), wxSize(640, 420));
    again->Close();
    EXPECT_TRUE(closed);

    // "640," is no size: the window takes its own.
    SettingsSection& options = GetOptionsSection();
    ASSERT_TRUE(SetRegistryString(options.GetUserKey(), L"historywindowsize", "640,"));
    auto* fresh = new HistoryFrame([] {}, [] { return false; });
    // This tells the two cases apart only while the window's own width is not 640.
    EXPECT_NE(fresh->GetSize().GetWidth(), 640);
    fresh->Destroy();
}

} // namespace
