/*
 * Checks how a HistoryEntry stores a backup run in the state database. The tests fill an entry,
 * save it and read the tables back with SQL, which shows the rows written, the pruning of old runs
 * and the state after a failed save. The last two tests instead query through the entry's own
 * connection, to try the SQL function and the collation it offers.
 */
#include "stores/state/history_entry.h"
#include "stores/state/state_database.h"
#include "tests/stores/stores_fixture.h"

#include <regex>

namespace {

class HistoryEntryTest : public StoresTest {
protected:
    // The base set-up runs first, before the database is prepared. A failed assertion here makes
    // GoogleTest skip the test body.
    void SetUp() override
    {
        StoresTest::SetUp();
        ASSERT_TRUE(PrepareStateDb());
    }

    std::string StateFile() const { return DataFile("state.dat"); }
    // Adds the closing semicolon itself, so callers pass the statement without one. It serves for
    // changes as well as for queries.
    std::string Query(const std::string& sql) const { return SqliteOutput(StateFile(), sql + ";\n"); }

    static void AddDetail(HistoryEntry& entry, const wxString& name, std::int32_t flags)
    {
        HistoryFileDetail& detail = entry.GetFileDetails()[name];
        detail.flags = flags;
        detail.patchSize = 10;
        // Needs more than 32 bits, so a size cut short on its way to the database would show.
        detail.fileSize = 5000000000;
        detail.prepareTime = 30;
        detail.sendTime = 40;
        detail.mtime = 1700000000;
    }

    // Saves a run that started daysAgo days ago with details for the names.
    std::int64_t SaveRun(int daysAgo, std::initializer_list<const wchar_t*> names)
    {
        HistoryEntry entry;
        entry.SetStart(wxDateTime::Now() - wxDateSpan::Days(daysAgo));
        for (const wchar_t* name : names)
            AddDetail(entry, name, 0x2);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(entry.Save());
        return entry.GetBackupId();
    }
};

TEST_F(HistoryEntryTest, ARunIsSavedWithItsFileDetails)
{
    HistoryEntry entry;
    EXPECT_EQ(entry.GetBackupId(), 0);
    entry.SetStart(wxDateTime(static_cast<time_t>(1999999000)));
    entry.SetEnd(wxDateTime(static_cast<time_t>(1999999999)));
    entry.SetResult(-3);
    entry.SetFiles(2);
    entry.SetSize(6000000000);
    entry.SetType(1);
    // 0x2 | 0x400 is 1026 and 0x80 is 128, so ordering by flags lists the second file first.
    AddDetail(entry, L"C:\\dir\\b.txt", 0x2 | 0x400);
    AddDetail(entry, L"C:\\dir\\\u00e9t\u00e9.txt", 0x80);

    ASSERT_TRUE(entry.Save());

    EXPECT_EQ(entry.GetBackupId(), 1);
    EXPECT_EQ(Query("SELECT * FROM history"), "1|1999999000|1999999999|-3|2|6000000000|1\n");
    // Names live in a table of their own and are joined by file_id. The accented letters are
    // expected as UTF-8 bytes.
    EXPECT_EQ(Query("SELECT d.backup_id, f.filename, d.flags, d.patch_size, d.file_size, d.prepare_time, d.send_time, "
                    "d.mtime FROM history_details d JOIN history_files f USING (file_id) ORDER BY d.flags"),
              "1|C:\\dir\\\xc3\xa9t\xc3\xa9.txt|128|10|5000000000|30|40|1700000000\n"
              "1|C:\\dir\\b.txt|1026|10|5000000000|30|40|1700000000\n");
    EXPECT_EQ(log.text, "");
    ExpectIntegrity(StateFile());
}

TEST_F(HistoryEntryTest, ARunWithoutDetailsIsOneRow)
{
    SaveRun(0, {});
    EXPECT_EQ(Query("SELECT (SELECT count(*) FROM history), (SELECT count(*) FROM history_details), "
                    "(SELECT count(*) FROM history_files)"),
              "1|0|0\n");
    ExpectIntegrity(StateFile());
}

TEST_F(HistoryEntryTest, RunsOlderThanTwoWeeksArePrunedWithTheirNames)
{
    // 13 and 15 days lie on either side of the two-week limit.
    const std::int64_t recent = SaveRun(13, {L"C:\\shared.txt", L"C:\\recent.txt"});
    // A save prunes before it inserts: the old run stays until the next one.
    SaveRun(15, {L"C:\\old.txt", L"C:\\shared.txt"});
    EXPECT_EQ(Query("SELECT count(*) FROM history"), "2\n");
    // Shared, recent and old: the name used by both runs is stored once.
    EXPECT_EQ(Query("SELECT count(*) FROM history_files"), "3\n");
    const std::int64_t now = SaveRun(0, {L"C:\\shared.txt"});

    EXPECT_EQ(Query("SELECT backup_id FROM history ORDER BY backup_id"),
              std::to_string(recent) + "\n" + std::to_string(now) + "\n");
    // The name of both kept runs has one row; the old run's own name is gone.
    EXPECT_EQ(Query("SELECT filename FROM history_files ORDER BY filename"), "C:\\recent.txt\nC:\\shared.txt\n");
    // Two details of the recent run and one of the new run, which together refer to only two
    // names.
    EXPECT_EQ(Query("SELECT count(*) FROM history_details"), "3\n");
    EXPECT_EQ(Query("SELECT count(DISTINCT file_id) FROM history_details"), "2\n");
    ExpectIntegrity(StateFile());
}

TEST_F(HistoryEntryTest, AFailedSaveLeavesTheHistoryAsItWas)
{
    // Old enough to be pruned by the next save, so the test also shows that a failed save takes no
    // old run with it.
    SaveRun(15, {L"C:\\old.txt"});
    Query("DROP TABLE history_details");
    // The match below covers the whole log, so earlier text would spoil it.
    log.text.clear();

    HistoryEntry entry;
    AddDetail(entry, L"C:\\new.txt", 0x2);
    EXPECT_FALSE(entry.Save());

    EXPECT_EQ(entry.GetBackupId(), 0);
    // 1 is SQLITE_ERROR, here for the dropped table.
    EXPECT_TRUE(std::regex_match(log.text, std::regex("Failed to save history \\(1: .*history_details.*\\)\n")))
        << log.text;
    EXPECT_EQ(Query("SELECT count(*) FROM history"), "1\n");
    EXPECT_EQ(Query("SELECT filename FROM history_files"), "C:\\old.txt\n");
    ExpectIntegrity(StateFile());
}

// Positions count characters from 1, and 0 means no backslash or NULL. In C:\dir\file.txt the last
// one is the 7th character; after an accented letter of two UTF-8 bytes it is the 2nd, not the
// 3rd.
TEST_F(HistoryEntryTest, FindLastSlashGivesThePositionOfTheLastBackslash)
{
    HistoryEntry entry;
    // SQLite functions belong to a connection, so the queries must go through the entry's database
    // and not through Query.
    ASSERT_TRUE(entry.GetDatabase().IsOpen());
    const struct {
        const char* argument;
        int position;
    } cases[] = {
        {"'C:\\dir\\file.txt'", 7}, {"'file.txt'", 0}, {"NULL", 0}, {"'\\'", 1}, {"'\xc3\xa9\\x'", 2}, {"''", 0},
    };
    for (const auto& entry2 : cases)
        EXPECT_EQ(entry.GetDatabase().ExecuteScalar(wxString::FromUTF8("SELECT FindLastSlash(") +
                                                    wxString::FromUTF8(entry2.argument) + ")"),
                  entry2.position)
            << entry2.argument;
}

TEST_F(HistoryEntryTest, LocaleCollationIgnoresCase)
{
    HistoryEntry entry;
    // A bytewise sort would put Banana first, since capital letters come before small ones; the
    // expected order therefore proves that LOCALE is in use.
    wxSQLite3ResultSet rows = entry.GetDatabase().ExecuteQuery(
        "SELECT column1 FROM (VALUES ('cherry'), ('Banana'), ('apple')) ORDER BY column1 COLLATE LOCALE");
    std::string order;
    while (rows.NextRow())
        order += rows.GetString(0).utf8_string() + " ";
    EXPECT_EQ(order, "apple Banana cherry ");
}

} // namespace
