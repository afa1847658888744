/*
 * Tests which file stands for the manifest and how open objects follow it when the manifest number
 * changes. Number 0 means manifest.dat and another number is appended to that name; an object
 * opened with an empty name moves to the new file on its next call, while one opened by name stays
 * put. The other tests cover choosing a free number, deleting files no longer in use, upgrading a
 * layout without checksums, and opening a file that is no database.
 */
#include "runtime/settings/state_keys.h"
#include "tests/stores/manifest_fixture.h"

#include <filesystem>
#include <set>

namespace manifest_test {
namespace {

class ManifestFiles : public ManifestTest {
protected:
    // Names the files and folders directly in the Data folder, as a set because directory
    // iteration has no fixed order. The result includes .keep, so the expected sets have to name
    // it too.
    std::set<std::string> DataFolderNames() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(DataFile("")))
            names.insert(entry.path().filename().string());
        return names;
    }
};

TEST_F(ManifestFiles, TheCurrentPathFollowsTheManifestNumber)
{
    // No number has been set yet, which counts as 0 and gives the name without a suffix.
    EXPECT_EQ(GetCurrentManifestPath(), WindowsDataFile("manifest.dat"));
    SetState(L"manifestnumber", 7);
    EXPECT_EQ(GetCurrentManifestPath(), WindowsDataFile("manifest.dat.7"));
}

TEST_F(ManifestFiles, OpeningByNameNeedsAnExistingFile)
{
    // Opening by name gives a null pointer for an absent file and for a folder of that name, which
    // is made here by writing a file into it. The comparison of names shows that neither attempt
    // created anything.
    EXPECT_FALSE(OpenManifest("manifest.dat", false));
    root.WriteFile("var/lib/vantor/folder.dat/x", "");
    EXPECT_FALSE(OpenManifest("folder.dat", false));
    EXPECT_EQ(DataFolderNames(), (std::set<std::string>{".keep", "folder.dat"}));

    // The current manifest is always there, created when missing.
    EXPECT_TRUE(OpenCurrent());
    ManifestPtr named = OpenManifest("manifest.dat", true);
    ASSERT_TRUE(named);
    EXPECT_TRUE(named->IsOpen());
}

TEST_F(ManifestFiles, AnotherCurrentManifestMovesToTheNewNumberOnItsNextCall)
{
    ManifestPtr engine = OpenCurrent();
    ManifestPtr other = OpenCurrent(true);
    ASSERT_TRUE(Import(*engine, ServerText(SampleRecords(), {{"_hash", kHash}})));
    ASSERT_TRUE(other->HasFile("C:\\docs\\a.txt"));
    ManifestPtr named = OpenManifest("manifest.dat", true);
    ASSERT_TRUE(named);

    // manifest.dat exists, so 1 is the first free number. engine is not reopened either: its
    // import below already lands in manifest.dat.1.
    ASSERT_TRUE(SelectFreeManifestNumber());
    EXPECT_EQ(GetManifestNumber(), 1);
    ASSERT_TRUE(Import(*engine, ServerText({{"C:\\new.txt", {{1300000000, 1, 2, 3, 4, kOtherHash, 5, 0}}}},
                                           {{"_hash", kOtherHash}})));
    EXPECT_EQ(Sql("SELECT filename FROM files;", "manifest.dat.1"), "C:\\new.txt\n");

    // The other object's next calls see the new file, its cache rebuilt.
    EXPECT_EQ(other->GetManifestHash(), kOtherHash);
    EXPECT_FALSE(other->HasFile("C:\\docs\\a.txt"));
    EXPECT_TRUE(other->HasFile("C:\\new.txt"));
    // A manifest opened by name stays where it is.
    EXPECT_EQ(named->GetManifestHash(), kHash);
    EXPECT_TRUE(named->HasFile("C:\\docs\\a.txt"));
}

TEST_F(ManifestFiles, ReadsTogetherGoOnOneByOneAfterAMoveToANewNumber)
{
    ManifestPtr engine = OpenCurrent();
    ManifestPtr other = OpenCurrent(true);
    ASSERT_TRUE(Import(*engine, ServerText(SampleRecords(), {{"_hash", kHash}})));
    {
        // The guard spans several queries, with Next() called before each. The number changes
        // between two of them, so the second query has to reach manifest.dat.1 although the reads
        // began on manifest.dat.
        ManifestReads reads(*other);
        reads.Next();
        EXPECT_TRUE(other->GetPatchInfo("C:\\docs\\a.txt", 0));
        ASSERT_TRUE(SelectFreeManifestNumber());
        ASSERT_TRUE(Import(*engine, ServerText({{"C:\\new.txt", {{1300000000, 1, 2, 3, 4, kOtherHash, 5, 0}}}},
                                               {{"_hash", kOtherHash}})));
        reads.Next();
        EXPECT_TRUE(other->GetPatchInfo("C:\\new.txt", 0));
        // SQLite is in auto-commit mode when the connection has no open transaction, so after the
        // move the reads no longer share one.
        EXPECT_TRUE(other->GetDatabase().GetAutoCommit());
    }
    EXPECT_EQ(log.text.find("reading the manifest"), std::string::npos) << log.text;
    for (const char* file : {"manifest.dat", "manifest.dat.1"}) {
        // Once the guard is gone neither file may still be held: a transaction left open on one of
        // them could keep another connection from getting this exclusive lock.
        SqliteLockHolder writer(DataFile(file), "BEGIN EXCLUSIVE;");
        EXPECT_TRUE(writer.IsLocked()) << file;
    }
}

TEST_F(ManifestFiles, SelectsTheFirstNumberWhoseFileAndCompanionsAreAbsent)
{
    ASSERT_TRUE(SelectFreeManifestNumber());
    EXPECT_EQ(GetManifestNumber(), 0);

    // Numbers 2 and 3 have no manifest file, just a companion left behind. They count as taken
    // because SQLite would match an old journal or WAL to a new database of that name, so 4 is the
    // first free number.
    for (const char* name : {"manifest.dat", "manifest.dat.1", "manifest.dat.2-journal", "manifest.dat.3-wal"})
        root.WriteFile(std::string("var/lib/vantor/") + name, "");
    ASSERT_TRUE(SelectFreeManifestNumber());
    EXPECT_EQ(GetManifestNumber(), 4);
}

TEST_F(ManifestFiles, FailsRatherThanReuseANumberWhenAllAreTaken)
{
    // Number 0 has no suffix and is written apart from the loop over 1 to kMaxManifestNumber.
    root.WriteFile("var/lib/vantor/manifest.dat", "");
    for (int number = 1; number <= kMaxManifestNumber; ++number)
        root.WriteFile("var/lib/vantor/manifest.dat." + std::to_string(number), "");
    // A stored number other than 0 shows that the failed search leaves it alone instead of
    // resetting it.
    SetState(L"manifestnumber", 5);
    EXPECT_FALSE(SelectFreeManifestNumber());
    EXPECT_EQ(GetManifestNumber(), 5);
    EXPECT_NE(log.text.find("No free manifest number"), std::string::npos) << log.text;
}

TEST_F(ManifestFiles, DeletingStaleFilesKeepsTheCurrentOneTheCompanionsAndTheSavedCopies)
{
    // The current number will be 1, so that file and its companions stay. The suffixes "0" and
    // "01" are not manifest numbers, since 0 is written without a suffix and the others without
    // leading zeros.
    const std::set<std::string> kept = {
        ".keep", "manifest.dat.1", "manifest.dat.1-journal", "manifest.dat.1-wal", "manifest.dat.1-shm",
        // Copies and other names that merely begin like a manifest.
        "manifest.dat.20080115", "manifest.dat.2008-01-15", "manifest.dat.bak", "manifest.dat.01", "manifest.dat.0",
        "manifest.datx", "other.dat"};
    // A companion is stale even without its manifest, as manifest.dat.5-shm is here. Case is
    // ignored, so MANIFEST.DAT.999 goes too.
    const std::set<std::string> stale = {"manifest.dat", "manifest.dat-journal", "manifest.dat.2",
                                         "manifest.dat.2-wal", "MANIFEST.DAT.999", "manifest.dat.5-shm"};
    for (const std::set<std::string>* names : {&kept, &stale})
        for (const std::string& name : *names)
            root.WriteFile("var/lib/vantor/" + name, "x");
    // A folder that bears the name of a stale manifest is not one and has to stay.
    root.WriteFile("var/lib/vantor/manifest.dat.3/inside", "");
    SetState(L"manifestnumber", 1);

    DeleteStaleManifestFiles();

    std::set<std::string> expected = kept;
    expected.insert("manifest.dat.3");
    EXPECT_EQ(DataFolderNames(), expected);
}

TEST_F(ManifestFiles, AnOldLayoutGetsItsChecksumsOnAWritableOpen)
{
    {
        // Lives in its own block so that it is released before the tables are rebuilt from
        // outside.
        ManifestPtr manifest = OpenCurrent();
        ASSERT_TRUE(Import(*manifest, ServerText(SampleRecords())));
    }
    // The checksums of the import serve as reference for those the upgrade has to compute.
    const std::string checksums = Sql("SELECT filename, checksum FROM files ORDER BY 1;");
    // The old layout, row ids kept (DROP COLUMN would renumber them).
    Sql("CREATE TABLE old (filename TEXT NOT NULL PRIMARY KEY);"
        "INSERT INTO old (rowid, filename) SELECT rowid, filename FROM files;"
        "DROP TABLE files; ALTER TABLE old RENAME TO files;");

    {
        // Read-only: the checksum statements fall back to the old form.
        ManifestPtr readOnly = OpenCurrent(true);
        ASSERT_TRUE(readOnly->IsOpen());
        // Starts at -1 so that the 0 expected below must come from the call; 0 is what a layout
        // without the column yields.
        std::int32_t checksum = -1;
        std::unique_ptr<PatchInfo> newest = readOnly->GetPatchInfo("C:\\docs\\gone.txt", -1, &checksum);
        ASSERT_TRUE(newest);
        EXPECT_EQ(newest->filesize, -1);
        EXPECT_EQ(checksum, 0);
        // Inserting a file needs the checksum column, so this statement is not usable on the old
        // layout. The column count after it shows that a read-only open leaves the layout as it
        // was.
        EXPECT_FALSE(readOnly->GetStatement(ManifestStatement::InsertFile).IsOk());
        EXPECT_EQ(Sql("SELECT count(*) FROM pragma_table_info('files') WHERE name='checksum';"), "0\n");
    }

    // The writable open adds the column and works out the values from what is still stored. Patch
    // lines find their file by row id, which is why the ids had to survive the rebuild.
    ManifestPtr writable = OpenCurrent();
    EXPECT_EQ(Sql("SELECT filename, checksum FROM files ORDER BY 1;"), checksums);
    std::int32_t checksum = 0;
    ASSERT_TRUE(writable->GetPatchInfo("C:\\docs\\gone.txt", -1, &checksum));
    EXPECT_NE(checksum, 0);
}

TEST_F(ManifestFiles, AFileThatIsNoDatabaseLeavesAClosedObject)
{
    // These bytes lack the SQLite header. The open still returns an object, unlike the null
    // pointer for a missing name, so a caller has to check IsOpen() as well as the pointer.
    root.WriteFile("var/lib/vantor/manifest.dat", std::string(4096, 'x'));
    ManifestPtr manifest = OpenManifest(wxString(), false);
    ASSERT_TRUE(manifest);
    EXPECT_FALSE(manifest->IsOpen());
    EXPECT_NE(log.text.find("Unable to open db manifest: "), std::string::npos) << log.text;
    EXPECT_FALSE(Import(*manifest, ""));
}

} // namespace
} // namespace manifest_test
