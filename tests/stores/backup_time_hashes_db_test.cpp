/*
 * Runs BackupTimeHashesDb on a SQLite file in the test's data folder and checks which rows it
 * keeps. A path has one row with its backup time and hash, and a restore hash that stays null
 * until a verification result is stored. The tests write through AddHashes and
 * SetRestoreVerifyResult, ask GetUnverifiedFileList for the rows still null, and read the table by
 * SQL to see what really reached the file. Failed adds and a damaged file are covered too, with
 * the SQLite error codes expected in the log.
 */
#include "stores/hashes/backup_time_hashes_db.h"
#include "tests/stores/stores_fixture.h"

namespace {

class BackupTimeHashesDbTest : public StoresTest {
protected:
    std::string HashesFile() const { return DataFile("backuptimehashes.dat"); }
    std::string Rows() const
    {
        // ifnull keeps a null restore hash (not verified) apart from an empty one (verified, but
        // not restored), which would otherwise print alike. The sorting makes the expected text
        // independent of the order of inserts.
        return SqliteOutput(HashesFile(), "SELECT filename, backuptime, backuphash, ifnull(restorehash, '<null>') "
                                          "FROM hashes ORDER BY filename;\n");
    }
};

TEST_F(BackupTimeHashesDbTest, FirstAddCreatesTheExactSchemaOnce)
{
    {
        // The inner block destroys the object, so the file is read after its first user is done
        // and opened anew by the second.
        BackupTimeHashesDb hashes;
        ASSERT_TRUE(hashes.IsOpen());
        EXPECT_TRUE(hashes.AddHashes({{wxS("C:\\a.txt"), 1700000000, wxS("0cc175b9c0f1b6a831c399e269772661")}}));
    }
    const std::string schema =
        "CREATE TABLE hashes (filename TEXT NOT NULL, backuptime INTEGER NOT NULL, backuphash TEXT NOT NULL, "
        "restorehash TEXT DEFAULT NULL);\n"
        "CREATE INDEX hashes_filename_idx ON hashes(filename);\n"
        "CREATE INDEX hashes_backuptime_idx ON hashes(backuptime);\n";
    EXPECT_EQ(SqliteOutput(HashesFile(), ".schema\n"), schema);
    {
        // Opening an existing file and adding an empty list succeeds, and changes neither schema
        // nor rows.
        BackupTimeHashesDb hashes;
        EXPECT_TRUE(hashes.AddHashes({}));
    }
    EXPECT_EQ(SqliteOutput(HashesFile(), ".schema\n"), schema);
    EXPECT_EQ(Rows(), "C:\\a.txt|1700000000|0cc175b9c0f1b6a831c399e269772661|<null>\n");
    EXPECT_EQ(log.text, "");
    ExpectIntegrity(HashesFile());
}

TEST_F(BackupTimeHashesDbTest, NewBackupOfAPathReplacesItsRowAndMakesItUnverified)
{
    BackupTimeHashesDb hashes;
    ASSERT_TRUE(hashes.AddHashes({{wxS("C:\\a"), 100, wxS("hash-a1")}, {wxS("C:\\b"), 100, wxS("hash-b1")}}));
    // Path and time 100 both match the stored rows, so both get a restore hash and leave the
    // unverified list.
    ASSERT_TRUE(hashes.SetRestoreVerifyResult({{wxS("C:\\a"), 100, wxS("restored-a")}, {wxS("C:\\b"), 100, wxS("restored-b")}}));
    std::vector<BackupTimeHash> unverified;
    ASSERT_TRUE(hashes.GetUnverifiedFileList(unverified));
    EXPECT_TRUE(unverified.empty());

    // The same path twice in one list: the later entry wins.
    ASSERT_TRUE(hashes.AddHashes({{wxS("C:\\a"), 200, wxS("hash-a2")}, {wxS("C:\\a"), 300, wxS("hash-a3")}}));
    // Replacing the row of a also drops its "restored-a", as that result belonged to the backup of
    // time 100. The row of b is not in the list and keeps its result.
    EXPECT_EQ(Rows(), "C:\\a|300|hash-a3|<null>\nC:\\b|100|hash-b1|restored-b\n");
    ASSERT_TRUE(hashes.GetUnverifiedFileList(unverified));
    ASSERT_EQ(unverified.size(), 1u);
    EXPECT_EQ(unverified[0].filename, wxS("C:\\a"));
    EXPECT_EQ(unverified[0].backupTime, 300);
    EXPECT_EQ(unverified[0].hash, wxS("hash-a3"));
    ExpectIntegrity(HashesFile());
}

TEST_F(BackupTimeHashesDbTest, VerificationStoresOnlyForTheExactVersionRead)
{
    BackupTimeHashesDb hashes;
    ASSERT_TRUE(hashes.AddHashes({{wxS("C:\\a"), 100, wxS("hash-a")},
                                  {wxS("C:\\b"), 100, wxS("hash-b")},
                                  {wxS("C:\\c"), 100, wxS("hash-c")}}));
    std::vector<BackupTimeHash> entries;
    // These entries are a snapshot: each carries time 100, which the verification result must
    // later match.
    ASSERT_TRUE(hashes.GetUnverifiedFileList(entries));
    ASSERT_EQ(entries.size(), 3u);
    // A new backup of a while the restores ran; c was not restored.
    ASSERT_TRUE(hashes.AddHashes({{wxS("C:\\a"), 200, wxS("hash-a2")}}));
    // The hash field changes its meaning here: it came back as the backup hash and goes in as the
    // hash of the restored file.
    for (BackupTimeHash& entry : entries)
        entry.hash = entry.filename == wxS("C:\\c") ? wxString() : wxString(wxS("restored-")) + entry.filename.Last();

    // The entry for a still says time 100 while its row now says 200, so its result is dropped and
    // the new backup stays unverified. The call succeeds all the same.
    ASSERT_TRUE(hashes.SetRestoreVerifyResult(entries));
    // A mismatching hash is stored as it is: comparing is the caller's; a
    // file not restored is verified with an empty hash.
    EXPECT_EQ(Rows(), "C:\\a|200|hash-a2|<null>\nC:\\b|100|hash-b|restored-b\nC:\\c|100|hash-c|\n");
    // The vector still holds three entries; a size of 1 shows that the call replaces its contents
    // instead of appending.
    ASSERT_TRUE(hashes.GetUnverifiedFileList(entries));
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(log.text, "");
}

TEST_F(BackupTimeHashesDbTest, FailedAddLeavesTheTableAsItWas)
{
    {
        BackupTimeHashesDb hashes;
        ASSERT_TRUE(hashes.AddHashes({{wxS("C:\\a"), 100, wxS("hash-a1")}}));
    }
    // The trigger makes SQLite itself refuse one path, so an add can fail partway through its
    // list.
    SqliteOutput(HashesFile(), "CREATE TRIGGER refuse BEFORE INSERT ON hashes WHEN new.filename = 'C:\\refused' "
                               "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;\n");
    BackupTimeHashesDb hashes;
    // The refused path comes last, so the entries before it have to be undone: a must stay at time
    // 100 and C:\new must not appear.
    EXPECT_FALSE(hashes.AddHashes({{wxS("C:\\a"), 200, wxS("hash-a2")}, {wxS("C:\\new"), 200, wxS("hash-new")},
                                   {wxS("C:\\refused"), 200, wxS("hash-refused")}}));
    // 19 is SQLITE_CONSTRAINT, the result code of RAISE(ABORT) in a trigger.
    EXPECT_NE(log.text.find("Failed to add backuptime hash: 19, "), std::string::npos) << log.text;
    EXPECT_EQ(Rows(), "C:\\a|100|hash-a1|<null>\n");
    EXPECT_TRUE(hashes.AddHashes({{wxS("C:\\a"), 300, wxS("hash-a3")}})) << "the object stays usable";
    ExpectIntegrity(HashesFile());
}

TEST_F(BackupTimeHashesDbTest, DamagedFileLeavesTheObjectClosedAndTheFileUntouched)
{
    const std::string garbage(4096, 'x');
    // The file must be in place before the object is made, because the constructor opens it.
    root.WriteFile("var/lib/vantor/backuptimehashes.dat", garbage);
    BackupTimeHashesDb hashes;
    EXPECT_FALSE(hashes.IsOpen());
    EXPECT_FALSE(hashes.AddHashes({{wxS("C:\\a"), 1, wxS("hash")}}));
    // 26 is SQLITE_NOTADB: the 4096 bytes of x do not begin with a SQLite header.
    EXPECT_NE(log.text.find("Backuptime hash DB error: 26, "), std::string::npos) << log.text;
    // The bytes are compared whole, so replacing the damaged file with a new database would fail
    // here.
    EXPECT_EQ(root.ReadFile("var/lib/vantor/backuptimehashes.dat"), garbage);
}

} // namespace
