// The backup history as the desktop programs read it: runs with their
// totals, a run's files in the orders of the detail list, and clearing.
#include "client/history/data_folder_access.h"
#include "client/history/history_reading.h"
#include "stores/state/state_database.h"
#include "tests/stores/stores_fixture.h"

#include "tests/support/as_nobody.h"

#include <filesystem>
#include <grp.h>

namespace {

// Each test starts from a freshly prepared state.dat holding two runs. The four detail rows of run
// 1 differ in flags, sizes and times, so each total and each sort order below can be told from the
// others.
class HistoryReadingTest : public StoresTest {
protected:
    void SetUp() override
    {
        StoresTest::SetUp();
        // Creates the tables that the inserts below fill, so it has to come first.
        ASSERT_TRUE(PrepareStateDb());
        // Run 1: four files of ten sent; run 2, newer, sent nothing.
        State("INSERT INTO history VALUES (1, 1700000000, 1700000060, 0, 10, 1000, 1);\n"
              "INSERT INTO history VALUES (2, 1700086400, 1700086401, -9, 5, 50, 2);\n"
              "INSERT INTO history_files VALUES (1, 'C:\\docs\\banana.txt'), (2, 'C:\\a\\Apple.txt'),\n"
              " (3, 'C:\\docs\\locked.db'), (4, 'C:\\b\\cherry.txt');\n"
              "INSERT INTO history_details (backup_id, file_id, flags, patch_size, file_size, prepare_time,\n"
              " send_time, mtime) VALUES (1, 1, 3, 100, 400, 5, 10, 1), (1, 2, 1, 50, 60, 6, 0, 2),\n"
              " (1, 3, 512, 7, 70, 0, 0, 3), (1, 4, 2, 30, 300, 0, 20, 4);\n");
    }

    // Runs SQL on the file through the sqlite tool and returns what it prints. Data is set up and
    // checked this way without the reading code under test.
    std::string State(const std::string& sql) const { return SqliteOutput(DataFile("state.dat"), sql); }

    // Walks the indexes from 0 until GetDetailRow reports that there is no such row, which also
    // ends the loop for a run without details.
    static std::vector<wxString> Names(HistoryEntry& entry, const std::vector<HistoryDetailSortKey>& keys)
    {
        std::vector<wxString> names;
        HistoryDetailRow detail;
        for (int index = 0; entry.GetDetailRow(keys, index, detail); ++index)
            names.push_back(detail.filename);
        return names;
    }
};

TEST_F(HistoryReadingTest, RunsComeNewestFirstWithTheirTotals)
{
    HistoryEntries entries = LoadHistoryEntries();
    ASSERT_EQ(entries.size(), 2u);
    // Run 2 was inserted last but started later, so it comes first.
    EXPECT_EQ(entries[0]->GetBackupId(), 2);
    EXPECT_EQ(entries[0]->GetResult(), -9);
    EXPECT_EQ(entries[0]->GetStart().GetTicks(), 1700086400);
    // No details: nothing prepared or sent, every file opened.
    const HistoryEntry::DetailTotals& empty = entries[0]->GetTotals();
    EXPECT_EQ(std::vector<std::int64_t>({empty.preparedFiles, empty.preparedBytes, empty.uploadedFiles,
                                         empty.uploadedBytes, empty.openedFiles, empty.openedBytes}),
              std::vector<std::int64_t>({0, 0, 0, 0, 5, 50}));

    HistoryEntry& run = *entries[1];
    EXPECT_EQ(run.GetType(), 1);
    EXPECT_EQ(run.GetEnd().GetTicks(), 1700000060);
    const HistoryEntry::DetailTotals& totals = run.GetTotals();
    // Prepared are the rows with flags 3 and 1: 100 + 50 bytes. Uploaded are those with flags 3
    // and 2: 100 + 30. Opened starts from the run's own 10 files and 1000 bytes and leaves out the
    // row with flags 512, of 7 bytes, which gives 9 and 993.
    EXPECT_EQ(std::vector<std::int64_t>({totals.preparedFiles, totals.preparedBytes, totals.uploadedFiles,
                                         totals.uploadedBytes, totals.openedFiles, totals.openedBytes}),
              std::vector<std::int64_t>({2, 150, 2, 130, 9, 993}));
    EXPECT_EQ(run.GetDetailCount(), 4);
    EXPECT_EQ(entries[0]->GetDetailCount(), 0);

    HistoryDetailRow detail;
    // False means descending, so index 0 is the row with the largest patch, 100 bytes.
    ASSERT_TRUE(run.GetDetailRow({{HistoryDetailColumn::PatchSize, false}}, 0, detail));
    EXPECT_EQ(detail.filename, wxS("C:\\docs\\banana.txt"));
    EXPECT_EQ(std::vector<std::int64_t>({detail.flags, detail.patchSize, detail.fileSize, detail.prepareTime,
                                         detail.sendTime, detail.mtime}),
              std::vector<std::int64_t>({3, 100, 400, 5, 10, 1}));
    EXPECT_FALSE(run.GetDetailRow({}, 4, detail)) << "index equal to the count";
    // Asking for a row past the end is an ordinary false and must not be logged as a database
    // error.
    EXPECT_EQ(log.text, "");
}

TEST_F(HistoryReadingTest, DetailsFollowTheFixedSortColumns)
{
    // The keys keep their order in ORDER BY, and only a descending one gets a suffix. The run's id
    // stays a bound parameter. LOCALE is not one of SQLite's built-in collations, so the
    // connection must register it before this query can be prepared.
    EXPECT_EQ(MakeHistoryDetailQuery({{HistoryDetailColumn::Path, true}, {HistoryDetailColumn::SendTime, false}}),
              "SELECT filename,flags,patch_size,file_size,prepare_time,send_time,mtime FROM history_details "
              "INNER JOIN history_files ON history_details.file_id=history_files.file_id WHERE backup_id=?"
              " ORDER BY filename COLLATE LOCALE, send_time COLLATE LOCALE DESC");

    HistoryEntries entries = LoadHistoryEntries();
    ASSERT_EQ(entries.size(), 2u);
    HistoryEntry& run = *entries[1];
    // The name after the last backslash, case ignored.
    EXPECT_EQ(Names(run, {{HistoryDetailColumn::FileName, true}}),
              (std::vector<wxString>{"C:\\a\\Apple.txt", "C:\\docs\\banana.txt", "C:\\b\\cherry.txt",
                                     "C:\\docs\\locked.db"}));
    // Here the folders count too, so cherry.txt in C:\b falls below both files in C:\docs, whereas
    // by file name it stood between them.
    EXPECT_EQ(Names(run, {{HistoryDetailColumn::Path, false}}),
              (std::vector<wxString>{"C:\\docs\\locked.db", "C:\\docs\\banana.txt", "C:\\b\\cherry.txt",
                                     "C:\\a\\Apple.txt"}));
    // Equal send times (none) fall back to the second key.
    EXPECT_EQ(Names(run, {{HistoryDetailColumn::SendTime, true}, {HistoryDetailColumn::Path, true}}),
              (std::vector<wxString>{"C:\\a\\Apple.txt", "C:\\docs\\locked.db", "C:\\docs\\banana.txt",
                                     "C:\\b\\cherry.txt"}));
    // Banana and cherry were sent and come first. Apple and locked have a send time of 0 and so no
    // rate to order them by; the flags decide, 1 before 512.
    EXPECT_EQ(Names(run, {{HistoryDetailColumn::Rate, false}, {HistoryDetailColumn::Flags, true}}),
              (std::vector<wxString>{"C:\\docs\\banana.txt", "C:\\b\\cherry.txt", "C:\\a\\Apple.txt",
                                     "C:\\docs\\locked.db"}));
    EXPECT_EQ(log.text, "");
}

// The descriptors the process holds now.
size_t OpenDescriptors()
{
    // The iterator holds a descriptor of its own while it counts, so each result includes it. That
    // does not matter here, because counts are only compared with one another.
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                std::filesystem::directory_iterator()));
}

TEST_F(HistoryReadingTest, RunsHoldNoConnectionUntilTheirFilesAreReadAndThenOneAPage)
{
    // One transaction for all the inserts, so that SQLite commits once and not 500 times.
    std::string runs = "BEGIN;\n";
    // Runs 3 to 502 start later than the first two, so with those there are 502 entries and run 1
    // is the last.
    for (int run = 3; run < 503; ++run)
        runs += "INSERT INTO history VALUES (" + std::to_string(run) + ", " + std::to_string(1700100000 + run) +
                ", 1700200000, 0, 1, 1, 3);\n";
    State(runs + "COMMIT;\n");
    const size_t before = OpenDescriptors();
    HistoryEntries entries = LoadHistoryEntries();
    ASSERT_EQ(entries.size(), 502u);
    // The list is complete, yet no descriptor is left open: 502 entries with a connection each
    // could exhaust the process's limit.
    EXPECT_EQ(OpenDescriptors(), before);

    HistoryEntry& run = *entries.back();
    ASSERT_EQ(run.GetBackupId(), 1);
    std::vector<HistoryDetailRow> page;
    // Ascending patch sizes are 7, 30, 50 and 100. Two rows from index 1 are those with 30 and 50,
    // cherry and Apple.
    ASSERT_TRUE(run.GetDetailRows({{HistoryDetailColumn::PatchSize, true}}, 1, 2, page));
    ASSERT_EQ(page.size(), 2u);
    EXPECT_EQ(page[0].filename, wxS("C:\\b\\cherry.txt"));
    EXPECT_EQ(page[1].filename, wxS("C:\\a\\Apple.txt"));
    // The connection opened for the first page stays with the run until CloseDetails, which must
    // bring the count back to where it began.
    EXPECT_GT(OpenDescriptors(), before);
    // A page past the end is empty, not an error.
    ASSERT_TRUE(run.GetDetailRows({}, 4, 10, page));
    // The vector still held the two rows of the earlier page, so the call has to clear it as well
    // as succeed.
    EXPECT_TRUE(page.empty());
    run.CloseDetails();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(log.text, "");
}

TEST_F(HistoryReadingTest, ClearingRemovesEveryRunAndName)
{
    ASSERT_TRUE(ClearHistory());
    // Counts cannot be negative, so a sum of 0 proves all three tables empty, the file names among
    // them.
    EXPECT_EQ(State("SELECT (SELECT count(*) FROM history) + (SELECT count(*) FROM history_details) + "
                    "(SELECT count(*) FROM history_files);\n"),
              "0\n");
    EXPECT_TRUE(LoadHistoryEntries().empty());
}

TEST_F(HistoryReadingTest, StateFileWithoutHistoryGivesNoRuns)
{
    // With the file removed, the sqlite tool creates a new one holding only file_states. The
    // missing history table must read as no runs, without a logged error.
    std::filesystem::remove(DataFile("state.dat"));
    State("CREATE TABLE file_states (state INTEGER);\n");
    EXPECT_TRUE(LoadHistoryEntries().empty());
    EXPECT_EQ(log.text, "");
}

} // namespace

// Has to run as root, since it gives the folder to another owner and group and then looks at it as
// another user.
TEST_F(HistoryReadingTest, TheDataFolderIsClosedOnlyToThoseItsModeKeepsOut)
{
    namespace fs = std::filesystem;
    // The way to the Data folder open to all, the folder itself to root and
    // the administrators' group alone (mode 2770), as the install lays it out.
    for (fs::path folder = fs::path(DataFile("")).parent_path(); folder != fs::path(root.Path()).parent_path();
         folder = folder.parent_path())
        fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    const group* administrators = getgrnam("sudo");
    ASSERT_NE(administrators, nullptr);
    ASSERT_EQ(chown(DataFile("").c_str(), 0, administrators->gr_gid), 0);
    // Sets the whole mode, unlike the loop above, which only adds to it, so others have no access
    // left to the Data folder itself.
    fs::permissions(DataFile(""), fs::perms::owner_all | fs::perms::group_all | fs::perms::set_gid);
    // Asks as an unprivileged user with the given groups and hands the answer out through the
    // captured variable.
    const auto closedTo = [](const std::vector<gid_t>& groups) {
        bool closed = false;
        AsNobody(groups, [&closed] { closed = IsDataFolderClosed(); });
        return closed;
    };
    // Root passes regardless of the mode, the administrators' group through its own bits, and a
    // user with neither is kept out.
    EXPECT_FALSE(IsDataFolderClosed());
    EXPECT_FALSE(closedTo({administrators->gr_gid}));
    EXPECT_TRUE(closedTo({}));
    // Open to all, or no state database yet: nothing is kept from anyone.
    fs::permissions(DataFile(""), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    // Reading and entering the folder are enough to count as open, although others still cannot
    // write there.
    EXPECT_FALSE(closedTo({}));
    fs::remove(DataFile("state.dat"));
    EXPECT_FALSE(closedTo({}));
}
