/*
 * Tests how a manifest answers questions about the past: which files, folders and roots existed at
 * a given time, and which version of a file counts. The fixture imports a sample through a
 * writable manifest, opens a second one read-only for the queries, then adds rows with the sqlite3
 * program that an import would not write. The tests share one meaning of the time argument: 0 asks
 * for the latest view, -1 for whatever was ever backed up, and a positive value for the state at
 * that second.
 */
#include "stores/manifest/manifest_files.h"
#include "tests/stores/manifest_fixture.h"

#include <algorithm>

namespace manifest_test {
namespace {

// The sample, a sub-folder with a patch history, a share, a folder of many
// files, and a file whose deletion marker is its newest line in patches
// (written by sqlite3: the import never leaves one there).
class ManifestBrowsing : public ManifestTest {
protected:
    void SetUp() override
    {
        ManifestTest::SetUp();
        std::vector<Record> records = SampleRecords();
        // The version at 1100000000 is older than those of the other imported files, which begin
        // at 1200000000, so between the two times b.txt is the one imported file that exists.
        records.push_back({"C:\\docs\\sub\\b.txt",
                           {{1100000000, 1, 1, 10, -1, kHash, 10, 0}, {1200000000, 2, 2, 20, 5, kHash, 5, 0}}});
        records.push_back({"\\\\server\\share\\c.txt", {{1200000000, 1, 1, 10, -1, kHash, 10, 0}}});
        // Forty files under one folder show that a listing of C: names the folder once, not once
        // per file.
        for (int index = 0; index < 40; ++index)
            records.push_back({"C:\\many\\f" + std::to_string(index), {{1200000000, 1, 1, 1, -1, kHash, 1, 0}}});
        // The import needs a writable manifest; the queries go through a second, read-only one,
        // opened when the content is in place.
        ManifestPtr writer = OpenCurrent();
        ASSERT_TRUE(Import(*writer, ServerText(records)));
        manifest = OpenCurrent(true);
        // The patches table refers to a file by its row id, so the row in files goes in first and
        // its id is selected back by name. A version of 5 bytes at 1100000000 is followed by a
        // deletion marker, size -1, at 1150000000.
        Sql("INSERT INTO files VALUES ('D:\\old.txt', 0);"
            "INSERT INTO patches SELECT rowid, 1100000000, 1, 1, 5, -1, zeroblob(20), 5, 32 FROM files"
            " WHERE filename='D:\\old.txt';"
            "INSERT INTO patches SELECT rowid, 1150000000, 0, 0, -1, 0, zeroblob(20), 0, 0 FROM files"
            " WHERE filename='D:\\old.txt';");
    }

    // Turns entries into texts of name, size and backup time, such as "a.txt:2048@1200000100", and
    // sorts them, so that comparisons ignore the order of the answer and failures print readably.
    // A deletion marker shows as size -1.
    static std::vector<std::string> Describe(const std::vector<ManifestFileEntry>& files)
    {
        std::vector<std::string> texts;
        for (const ManifestFileEntry& file : files)
            texts.push_back(wxString(file.name).utf8_string() + ":" + std::to_string(file.info.filesize) + "@" +
                            std::to_string(file.info.backuptime));
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    ManifestPtr manifest;
};

TEST_F(ManifestBrowsing, HasFileFollowsTheTime)
{
    struct Case {
        const char* file;
        std::int64_t time;
        bool has;
    };
    // For a positive time the newest line at or before it decides. gone.txt has a version at
    // 1200000000 and its deletion at 1200000200: at 1200000100 the version counts and the file is
    // there, at 1300000000 the deletion counts and it is not. With -1 a real version at whatever
    // time is enough, while the path of a folder does not match.
    const Case cases[] = {
        {"C:\\docs\\a.txt", 0, true},          {"C:\\docs\\a.txt", -1, true},
        {"C:\\docs\\a.txt", 1150000000, false}, {"C:\\docs\\a.txt", 1200000050, true},
        // History in deleted_patches: absent from the latest view only.
        {"C:\\docs\\gone.txt", 0, false},      {"C:\\docs\\gone.txt", -1, true},
        {"C:\\docs\\gone.txt", 1200000100, true}, {"C:\\docs\\gone.txt", 1300000000, false},
        // Deleted before T with the marker in patches.
        {"D:\\old.txt", 1120000000, true},     {"D:\\old.txt", 1160000000, false},
        {"D:\\old.txt", -1, true},             {"C:\\docs\\empty.txt", 0, false},
        {"C:\\docs", -1, false},               {"C:\\nowhere", 1200000000, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(manifest->HasFile(c.file, c.time), c.has) << c.file << " at " << c.time;
}

TEST_F(ManifestBrowsing, RootsAreTheDrivesAndServersWithFilesAtTheTime)
{
    std::vector<wxString> roots;
    ASSERT_TRUE(manifest->GetRoots(roots, 0));
    // D: belongs to the latest view because old.txt still has rows in patches, even though the
    // newest of them is a deletion marker.
    EXPECT_EQ(roots, (std::vector<wxString>{"C:", "D:", "\\\\server"}));
    ASSERT_TRUE(manifest->GetRoots(roots, 1160000000));
    // At 1160000000 old.txt is already deleted and c.txt not yet backed up, so b.txt alone
    // accounts for the one root.
    EXPECT_EQ(roots, (std::vector<wxString>{"C:"}));
    EXPECT_TRUE(manifest->HasChildren("\\\\server", 1200000000));
    // A component must match whole: "sh" begins "share" but is no folder.
    EXPECT_FALSE(manifest->HasChildren("\\\\server\\sh", 1200000000));
}

TEST_F(ManifestBrowsing, FolderChildrenAreListedOnceWithOrWithoutATrailingBackslash)
{
    std::vector<wxString> names;
    for (const char* folder : {"C:", "C:\\"}) {
        ASSERT_TRUE(manifest->GetFolderChildren(folder, names, 0));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<wxString>{"docs", "many"})) << folder;
    }
    ASSERT_TRUE(manifest->GetFolderChildren("C:\\docs", names, 1100000000));
    // The time is inclusive, as b.txt was first backed up at exactly 1100000000.
    EXPECT_EQ(names, (std::vector<wxString>{"sub"}));
    ASSERT_TRUE(manifest->GetFolderChildren("C:\\docs", names, 1000000000));
    // names still holds "sub" from the call before, so a query without results has to clear its
    // output.
    EXPECT_TRUE(names.empty());
}

TEST_F(ManifestBrowsing, FileChildrenFollowTheTime)
{
    struct Case {
        const char* folder;
        std::int64_t time;
        std::vector<std::string> files;
    };
    // The version shown is the one valid at the time: a.txt has 1024 bytes at 1200000050 and 2048
    // from 1200000100 on. With -1 the newest real version stands for the file, so gone.txt gives
    // its 10 bytes and old.txt its 5, not their deletion markers. The latest view takes the newest
    // row in patches as it is, which is why old.txt appears there with size -1.
    const Case cases[] = {
        {"C:\\docs", 0, {"a.txt:2048@1200000100"}},
        {"C:\\docs\\", -1, {"a.txt:2048@1200000100", "gone.txt:10@1200000000"}},
        {"C:\\docs", 1200000050, {"a.txt:1024@1200000000", "gone.txt:10@1200000000"}},
        {"C:\\docs", 1300000000, {"a.txt:2048@1200000100"}},
        {"D:", 0, {"old.txt:-1@1150000000"}},
        {"D:", -1, {"old.txt:5@1100000000"}},
        {"D:", 1160000000, {}},
        {"\\\\server\\share", 0, {"c.txt:10@1200000000"}},
    };
    std::vector<ManifestFileEntry> files;
    for (const Case& c : cases) {
        ASSERT_TRUE(manifest->GetFileChildren(c.folder, files, c.time));
        EXPECT_EQ(Describe(files), c.files) << c.folder << " at " << c.time;
    }
}

// Names that sort around the backslash ("/", "[", "]"), folders whose name
// starts another's or holds GLOB's and LIKE's characters, case, characters
// of several bytes and an empty component: each folder lists its own
// children at every kind of time.
TEST_F(ManifestBrowsing, ChildrenOfFoldersWithAwkwardNames)
{
    // Each file gets a single version at 1200000000, so the three times asked below must give the
    // same answer. The range from 'E:' up to 'F' picks just the names inserted here.
    Sql("INSERT INTO files (filename, checksum) VALUES ('E:\\a\\x.txt', 0), ('E:\\a\\%_[*?].txt', 0),"
        " ('E:\\a\\\\n.txt', 0), ('E:\\a\\sub\\deep\\v.txt', 0), ('E:\\a[\\y.txt', 0),"
        " ('E:\\a]\\z.txt', 0), ('E:\\a/b.txt', 0), ('E:\\ab\\w.txt', 0), ('E:\\A\\u.txt', 0),"
        " ('E:\\[x]*?\\f.txt', 0), ('E:\\[x]*?\\g\\h.txt', 0), ('E:\\%_\\p.txt', 0),"
        " ('E:\\\u00fc\\\u00e9\\f.txt', 0);"
        "INSERT INTO patches SELECT rowid, 1200000000, 1, 1, 7, -1, zeroblob(20), 7, 32 FROM files"
        " WHERE filename >= 'E:' AND filename < 'F';");
    struct Case {
        const char* folder;
        std::vector<std::string> folders;
        std::vector<std::string> files;
    };
    // The slash does not separate, so "a/b.txt" is a file directly in E:, and the second backslash
    // of E:\a\\n.txt belongs to the file name "\n.txt". The expected folders stand in the order of
    // the sort below, where "A" and "[" come before "a".
    const Case cases[] = {
        {"E:", {"%_", "A", "[x]*?", "a", "a[", "a]", "ab", "\u00fc"}, {"a/b.txt:7@1200000000"}},
        {"E:\\a",
         {"sub"},
         {"%_[*?].txt:7@1200000000", "\\n.txt:7@1200000000", "x.txt:7@1200000000"}},
        {"E:\\a\\sub", {"deep"}, {}},
        {"E:\\[x]*?", {"g"}, {"f.txt:7@1200000000"}},
        {"E:\\%_", {}, {"p.txt:7@1200000000"}},
        {"E:\\\u00fc", {"\u00e9"}, {}},
        {"E:\\\u00fc\\\u00e9", {}, {"f.txt:7@1200000000"}},
    };
    std::vector<wxString> folders;
    std::vector<ManifestFileEntry> files;
    for (const Case& c : cases) {
        for (const std::int64_t time : {std::int64_t(0), std::int64_t(-1), std::int64_t(1250000000)}) {
            const wxString folder = wxString::FromUTF8(c.folder);
            ASSERT_TRUE(manifest->GetFolderChildren(folder, folders, time));
            std::sort(folders.begin(), folders.end());
            std::vector<wxString> expected;
            for (const std::string& name : c.folders)
                expected.push_back(wxString::FromUTF8(name));
            EXPECT_EQ(folders, expected) << c.folder << " at " << time;
            ASSERT_TRUE(manifest->GetFileChildren(folder, files, time));
            EXPECT_EQ(Describe(files), c.files) << c.folder << " at " << time;
        }
    }
}

TEST_F(ManifestBrowsing, PatchLinesComeFromBothTablesNewestFirst)
{
    // The imported history of gone.txt lies in deleted_patches. One newer line in patches makes it
    // span both tables, and the merged answer has to put 1250000000 first.
    Sql("INSERT INTO patches SELECT rowid, 1250000000, 7, 7, 30, -1, zeroblob(20), 30, 0 FROM files"
        " WHERE filename='C:\\docs\\gone.txt';");
    std::vector<std::uint32_t> times;
    for (const PatchInfo& line : manifest->GetPatchLines("C:\\docs\\gone.txt"))
        times.push_back(line.backuptime);
    EXPECT_EQ(times, (std::vector<std::uint32_t>{1250000000, 1200000200, 1200000000}));
    EXPECT_TRUE(manifest->GetPatchLines("C:\\nowhere").empty());
}

TEST_F(ManifestBrowsing, ANewManifestNumberReopensBeforeTheQuery)
{
    // A first query makes the object work on the old file before the number changes.
    ASSERT_TRUE(manifest->HasFile("C:\\docs\\a.txt", 0));
    SetState(L"manifestnumber", 1);
    ManifestPtr next = OpenCurrent();
    ASSERT_TRUE(Import(*next, ServerText({{"E:\\new.txt", {{1300000000, 1, 1, 3, -1, kHash, 3, 0}}}})));
    // The object was opened on the old file and nobody reopened it, so these answers show that it
    // moved to the new one by itself.
    EXPECT_FALSE(manifest->HasFile("C:\\docs\\a.txt", 0));
    std::vector<wxString> roots;
    ASSERT_TRUE(manifest->GetRoots(roots, 0));
    EXPECT_EQ(roots, (std::vector<wxString>{"E:"}));
}

TEST_F(ManifestBrowsing, AClosedManifestAnswersNoBackups)
{
    SetState(L"manifestnumber", 5);
    // There is no file for number 5 and a read-only open does not create one. OpenCurrent() cannot
    // be used here, as it expects an open manifest.
    ManifestPtr missing = OpenManifest(wxString(), true);
    ASSERT_FALSE(missing->IsOpen());
    // Filled beforehand to show that a failed call still empties its output.
    std::vector<wxString> roots{"stale"};
    EXPECT_FALSE(missing->GetRoots(roots, 0));
    EXPECT_TRUE(roots.empty());
    std::vector<ManifestFileEntry> files;
    EXPECT_FALSE(missing->GetFileChildren("C:", files, 0));
    // A plain false would read as "not backed up", so HasFile throws where the listing calls can
    // return false.
    EXPECT_THROW(missing->HasFile("C:\\docs\\a.txt", -1), wxSQLite3Exception);
}

} // namespace
} // namespace manifest_test
