/*
 * Checks FileStateDb, which keeps a state, a signature and a patch time for each file name in the
 * file_states table of state.dat. The tests put rows in with SQL or through the class, call it,
 * and read the table back from outside with States. The largest part is SynchronizeWithManifest,
 * which brings the table in line with the manifest and the names selected for a run and collects
 * the files to rebase. In the states used here, 0 marks a file to be sent, 1 one that is backed up
 * and 2 one that is gone or no longer selected.
 */
#include "runtime/settings/state_keys.h"
#include "stores/file_states/file_states.h"
#include "stores/state/state_database.h"
#include "tests/stores/manifest_fixture.h"

#include <algorithm>

namespace manifest_test {
namespace {

// LiveFile gives this time to its newest version. A row with the same patchtime agrees with the
// manifest, and a later one means that the manifest went back.
constexpr std::int64_t kNewest = 1200000100;

class FileStates : public ManifestTest {
protected:
    // The table has to exist before a test adds rows with SQL, as some do before they create a
    // FileStateDb.
    void SetUp() override
    {
        ManifestTest::SetUp();
        ASSERT_TRUE(PrepareStateDb());
    }

    // Rows as "state|hex(rdiff)|patchtime", by file name.
    std::string States(const std::string& where = "") const
    {
        // NULL prints as nothing, in hex() too, so "2||" is a row with neither signature nor time.
        return SqliteOutput(DataFile("state.dat"), "SELECT filename, state, hex(rdiff), patchtime FROM file_states " +
                                                       where + " ORDER BY filename;\n");
    }

    // The text goes into the statement as it is, so names must come already quoted for SQL.
    void AddRows(const std::string& values) const
    {
        SqliteOutput(DataFile("state.dat"),
                     "INSERT INTO file_states(filename, state, rdiff, patchtime) VALUES " + values + ";\n");
    }

    // The record has two versions, the later one at backuptime, which is the time a row's
    // patchtime is compared with.
    static Record LiveFile(const std::string& name, std::int64_t backuptime = kNewest)
    {
        return {name, {{1200000000, 1, 1, 10, -1, kHash, 10, 0}, {backuptime, 2, 1, 20, 5, kHash, 5, 0}}};
    }

    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t count = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++count;
        return count;
    }
};

TEST_F(FileStates, SynchronizingWithTheManifestGivesTheStatesOfTheRun)
{
    ManifestPtr manifest = OpenCurrent();
    ASSERT_TRUE(Import(*manifest, ServerText({LiveFile("C:\\m\\deselected"), LiveFile("C:\\m\\onlyManifest"),
                                              LiveFile("C:\\m\\placeholder"), LiveFile("C:\\m\\rolledBack"),
                                              LiveFile("C:\\m\\same"), LiveFile("C:\\m\\zeroTime"),
                                              {"C:\\m\\deleted", {{kNewest, 0, 0, -1, 0, kHash, 0, 0}}}})));
    AddRows("('C:\\m\\same', 1, x'01', 1200000100), ('C:\\m\\rolledBack', 1, x'02', 1200000200), "
            "('C:\\m\\placeholder', 1, NULL, 4008636142), ('C:\\m\\zeroTime', 1, NULL, 0), "
            "('C:\\m\\deselected', 1, x'03', 1200000100), ('C:\\m\\deleted', 2, NULL, NULL), "
            "('C:\\gone', 1, x'04', 5), ('C:\\new\\hadRow', 1, x'05', 5), ('C:\\new\\atZero', 0, x'06', 7)");
    // The two C:\m files left out here and the rows C:\gone and C:\m\deleted test what happens to
    // unselected names. Live files in the manifest get state 2, with or without an earlier row.
    // C:\gone, which the manifest does not know, and C:\m\deleted, which is deleted there, lose
    // their rows.
    const NameKeySet selected = {"C:\\m\\same",     "C:\\m\\rolledBack", "C:\\m\\placeholder", "C:\\m\\zeroTime",
                                  "C:\\new\\fresh", "C:\\new\\hadRow",   "C:\\new\\atZero",
                                  wxString(L"C:\\new\\\u00e9t\u00e9")};
    // The set starts with a name in it because the call must add to it and not clear it.
    NameKeySet rebase = {"C:\\kept"};

    FileStateDb states;
    ASSERT_TRUE(states.SynchronizeWithManifest(*manifest, selected, rebase)) << log.text;

    EXPECT_EQ(States(), "C:\\m\\deselected|2|03|1200000100\n" // in the manifest, no longer selected
                        "C:\\m\\onlyManifest|2||\n"
                        "C:\\m\\placeholder|0||4008636142\n" // marked for a rebase
                        "C:\\m\\rolledBack|0|02|1200000200\n" // the manifest went back in time
                        "C:\\m\\same|1|01|1200000100\n"
                        "C:\\m\\zeroTime|1||0\n"
                        "C:\\new\\atZero|0|06|7\n" // already to be sent: untouched
                        "C:\\new\\fresh|0||\n"
                        "C:\\new\\hadRow|0||\n" // a fresh row: signature and time void
                        "C:\\new\\\xc3\xa9t\xc3\xa9|0||\n");
    EXPECT_EQ(rebase, (NameKeySet{"C:\\kept", "C:\\m\\placeholder", "C:\\m\\rolledBack"}));
    // The first number is the row's patchtime and the second the manifest's time: 1200000200 is
    // later than 1200000100, so the file is rebased.
    EXPECT_NE(log.text.find("Rebasing C:\\m\\rolledBack due to manifest rollback (1200000200, 1200000100)."),
              std::string::npos)
        << log.text;
    // The placeholder is rebased as well, and its patchtime is later still, but it is not a
    // rollback and gets no line.
    EXPECT_EQ(Count(log.text, "Rebasing"), 1u) << log.text;
}

TEST_F(FileStates, ManyRollbacksLogAHundredLinesAndACount)
{
    std::vector<Record> records;
    std::string rows;
    NameKeySet selected;
    FileNameSet names;
    // All rows have the patchtime 1300000000, later than the manifest's 1200000100, so each of the
    // 250 files is a rollback. That gives 100 lines of their own and one line for the other 150.
    for (int index = 0; index < 250; ++index) {
        const std::string name = "C:\\f" + std::to_string(index);
        records.push_back(LiveFile(name));
        rows += (index ? ", ('" : "('") + name + "', 1, NULL, 1300000000)";
        selected.insert(name);
        names.insert(name);
    }
    ManifestPtr manifest = OpenCurrent();
    ASSERT_TRUE(Import(*manifest, ServerText(records)));
    AddRows(rows);

    FileStateDb states;
    NameKeySet rebase;
    ASSERT_TRUE(states.SynchronizeWithManifest(*manifest, selected, rebase));
    EXPECT_EQ(rebase, selected);
    EXPECT_EQ(Count(log.text, "due to manifest rollback (1300000000, 1200000100)."), 100u);
    EXPECT_NE(log.text.find("150 more files rebased due to manifest rollback."), std::string::npos) << log.text;
    // Without an argument the count is of files in state 2. All files are now in state 0, as the
    // next check shows.
    EXPECT_EQ(states.CountFilesWithState(), 0);
    EXPECT_EQ(states.GetFilesWithState(0), names);
}

TEST_F(FileStates, AFailedSynchronizationLeavesTheTableAsItWas)
{
    ManifestPtr manifest = OpenCurrent();
    AddRows("('C:\\gone', 1, NULL, 5)");
    FileStateDb states(100);
    // Opened before the lock is taken, so that the failure comes from the synchronization and not
    // from opening the file.
    ASSERT_TRUE(states.Open());
    // Another connection holds the write lock beyond the busy timeout.
    SqliteLockHolder holder(DataFile("state.dat"), "BEGIN EXCLUSIVE;");
    ASSERT_TRUE(holder.IsLocked());
    NameKeySet rebase;
    EXPECT_FALSE(states.SynchronizeWithManifest(*manifest, {"C:\\new"}, rebase));
    // 5 is SQLITE_BUSY.
    EXPECT_NE(log.text.find("Failed to synchronize file states (5: "), std::string::npos) << log.text;
    // The lock must go first, since States reads through another process that it would shut out as
    // well.
    holder.Release();
    EXPECT_EQ(States(), "C:\\gone|1||5\n");
}

TEST_F(FileStates, AStopRequestEndsTheSynchronizationWithARollback)
{
    ManifestPtr manifest = OpenCurrent();
    ASSERT_TRUE(Import(*manifest, ServerText({LiveFile("C:\\m\\a")})));
    AddRows("('C:\\gone', 1, NULL, 5)");
    FileStateDb states;
    ASSERT_TRUE(states.Open());
    // Starts as true, so that the false expected below can only come from the call.
    bool synchronized = true;
    RunOnStoppedThread([&] {
        NameKeySet rebase;
        synchronized = states.SynchronizeWithManifest(*manifest, {"C:\\new"}, rebase);
    });
    EXPECT_FALSE(synchronized);
    EXPECT_EQ(States(), "C:\\gone|1||5\n");
    // A requested stop is no error: the call returns false and rolls back but logs no failure.
    EXPECT_EQ(log.text.find("Failed"), std::string::npos) << log.text;
}

TEST_F(FileStates, BatchWritesAndReads)
{
    FileStateDb states;
    // The last argument chooses the placeholder time 4008636142, the one that leads to a rebase in
    // the synchronization test. With false, as for C:\d, a new row gets no time.
    ASSERT_TRUE(states.SetFileStates({"C:\\a", "C:\\b"}, 1, true));
    // C:\b has a row, whose time is replaced, and C:\c has none, so one is made. Both end in state
    // 1.
    ASSERT_TRUE(states.SetStatesAndPatchTimes({{"C:\\b", 1200000000}, {"C:\\c", 1200000001}}));
    ASSERT_TRUE(states.SetFileStates({"C:\\d"}, 2, false));
    EXPECT_EQ(States(), "C:\\a|1||4008636142\nC:\\b|1||1200000000\nC:\\c|1||1200000001\nC:\\d|2||\n");

    std::vector<wxString> backedUp = states.GetFilesWithStateOne();
    std::sort(backedUp.begin(), backedUp.end());
    EXPECT_EQ(backedUp, (std::vector<wxString>{"C:\\a", "C:\\b", "C:\\c"}));
    EXPECT_EQ(states.CountFilesWithState(), 1);
    EXPECT_EQ(states.GetFileState("C:\\d"), 2);
    EXPECT_EQ(states.GetFileState("C:\\unknown"), kFileStateNotStored);

    // Clearing sets the state to 0 and keeps the row with its time, while removing deletes the
    // row.
    ASSERT_TRUE(states.ClearFileState("C:\\a"));
    ASSERT_TRUE(states.RemoveFileState({"C:\\b", "C:\\c"}));
    EXPECT_EQ(States(), "C:\\a|0||4008636142\nC:\\d|2||\n");

    // The flag is set first because ResetAllStates must clear it as well as set each row to 0.
    SetState(L"recoverfilestates", 1);
    ASSERT_TRUE(states.ResetAllStates());
    EXPECT_EQ(States("WHERE state=0"), "C:\\a|0||4008636142\nC:\\d|0||\n");
    EXPECT_FALSE(GetRecoverFileStates());
}

TEST_F(FileStates, TheStatesToSendOrBackedUpAreKeyedByTheRunsOwnNames)
{
    FileStateDb states;
    ASSERT_TRUE(states.SetFileStates({"C:\\a", "C:\\other"}, 1, false));
    ASSERT_TRUE(states.SetFileStates({"C:\\b"}, 0, false));
    ASSERT_TRUE(states.SetFileStates({"C:\\c"}, 2, false));
    const NameKeySet run = {"C:\\a", "C:\\b", "C:\\c", "C:\\new"};
    // The map's keys are pointers to the names inside run, so run must outlive the map and stay
    // unchanged. C:\other is backed up but not part of the run, C:\c has state 2 and C:\new has no
    // row, so all three are left out.
    const FileStateMap found = states.GetFilesToSendOrBackedUp(run);
    EXPECT_EQ(found, (FileStateMap{{&*run.find("C:\\a"), 1}, {&*run.find("C:\\b"), 0}}));
}

TEST_F(FileStates, StateGroupsAreWrittenFromTheRunsKeysTheLastGroupWinning)
{
    FileStateDb states;
    ASSERT_TRUE(states.SetFileStates({"C:\\a"}, 1, false));
    const wxString accented = wxString::FromUTF8("C:\\caf\xC3\xA9 \xF0\x9F\x93\x81.txt");
    const NameKeySet run = {"C:\\a", "C:\\b", accented};
    // The name must be in run, because the result of find is dereferenced without a check.
    const auto key = [&](const wxString& name) { return &*run.find(name); };
    const std::vector<const std::string_view*> gone{key("C:\\a")};
    const std::vector<const std::string_view*> backedUp{key("C:\\b"), key(accented)};
    // The accented name is in two groups. They are applied in order, so the 0 written last
    // replaces the 1.
    const std::vector<const std::string_view*> toSend{key(accented)};
    ASSERT_TRUE(states.SetFileStateGroups({{gone, 2}, {backedUp, 1}, {toSend, 0}}));
    EXPECT_EQ(states.GetFileState("C:\\a"), 2);
    EXPECT_EQ(states.GetFileState("C:\\b"), 1);
    EXPECT_EQ(states.GetFileState(accented), 0);
}

TEST_F(FileStates, StatesReadTogetherHoldNoLockAndTheWriteCountMovesWithEveryWrite)
{
    FileStateDb states;
    ASSERT_TRUE(states.SetFileStates({"C:\\a"}, 1, false));
    ASSERT_TRUE(states.SetFileStates({"C:\\b"}, 2, false));
    const std::vector<wxString> names = {"C:\\b", "C:\\unknown", "C:\\a"};
    std::uint64_t readAt = 0;
    // The answers come in the order of the names asked for, with kFileStateNotStored in the place
    // of a name without a row.
    EXPECT_EQ(states.GetFileStates(names, readAt), (std::vector<int>{2, kFileStateNotStored, 1}));
    EXPECT_EQ(readAt, FileStateDb::GetWriteCount());
    // Opened before the lock below, so that its write fails on the lock, after about 100
    // milliseconds.
    FileStateDb blocked(100);
    ASSERT_TRUE(blocked.Open());
    {
        // A writer gets its lock at once: the read's transaction ended with the call.
        SqliteLockHolder writer(DataFile("state.dat"), "BEGIN EXCLUSIVE;");
        EXPECT_TRUE(writer.IsLocked());
        // A write that fails counts too.
        EXPECT_FALSE(blocked.ClearFileState("C:\\a"));
    }
    EXPECT_NE(FileStateDb::GetWriteCount(), readAt);
    readAt = FileStateDb::GetWriteCount();
    // The write goes through another object, yet the count moves: it is shared by all instances.
    ASSERT_TRUE(FileStateDb().ClearFileState("C:\\a"));
    EXPECT_NE(FileStateDb::GetWriteCount(), readAt);
}

TEST_F(FileStates, RdiffSignaturesNeedARow)
{
    FileStateDb states;
    ByteBuffer signature;
    signature.AppendData("rs\x01\x36sig", 7);
    // A signature is only added to an existing row. Without one the call fails and must not create
    // it.
    EXPECT_FALSE(states.SetRdiffSignature("C:\\a", signature));
    EXPECT_EQ(States(), "");

    ASSERT_TRUE(states.ClearFileState("C:\\a"));
    // The buffer starts with old data to show that a failed read empties it, so a caller cannot
    // mistake the old bytes for a signature.
    ByteBuffer read;
    read.AppendData("old", 3);
    EXPECT_FALSE(states.GetRdiffSignature("C:\\a", read));
    EXPECT_EQ(read.GetDataLen(), 0u);
    ASSERT_TRUE(states.SetRdiffSignature("C:\\a", signature));
    ASSERT_TRUE(states.GetRdiffSignature("C:\\a", read));
    EXPECT_EQ(std::string(static_cast<const char*>(read.GetData()), read.GetDataLen()),
              std::string("rs\x01\x36sig", 7));
}

TEST_F(FileStates, AStateReadsAsItsRowSays)
{
    // The schema forbids NULL states; an older file may still hold one.
    SqliteOutput(DataFile("state.dat"), "CREATE TABLE loose (state INTEGER, filename TEXT, rdiff BLOB, patchtime "
                                        "INTEGER); INSERT INTO loose VALUES (NULL, 'C:\\null', NULL, NULL);"
                                        "DROP TABLE file_states; ALTER TABLE loose RENAME TO file_states;\n");
    // The table was rebuilt without its constraints to hold a NULL state. Such a row reads as 0,
    // to be sent, and stays distinct from a name that has no row.
    FileStateDb states;
    EXPECT_EQ(states.GetFileState("C:\\null"), 0);
    EXPECT_EQ(states.GetFileState("C:\\other"), kFileStateNotStored);
}

TEST_F(FileStates, VacuumGivesFreePagesBack)
{
    FileStateDb states;
    std::vector<wxString> names;
    for (int index = 0; index < 3000; ++index)
        names.push_back(wxString::Format("C:\\a rather long file name to fill pages %d", index));
    ASSERT_TRUE(states.SetFileStates(names, 0, false));
    // Deleting rows leaves their pages in the file as free ones, so the page count drops only with
    // the vacuum.
    ASSERT_TRUE(states.RemoveFileState(names));
    const auto pages = [this] { return std::stoi(SqliteOutput(DataFile("state.dat"), "PRAGMA page_count;\n")); };
    const int before = pages();
    states.Vacuum();
    EXPECT_LT(pages(), before / 4);
    const int after = pages();
    states.Vacuum(); // nothing free: no change
    EXPECT_EQ(pages(), after);
}

} // namespace
} // namespace manifest_test
