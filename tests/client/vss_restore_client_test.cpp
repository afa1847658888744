// The configuration utility's side of a system-state restore: a staging
// folder with its backup time, the staging restore of the backup's
// metadata, the staged simple.map, and the VSS restore request followed to
// its outcome.
#include "client/restore/vss_restore_client.h"
#include "runtime/folders/data_files.h"
#include "stores/restores/vss_restore_db.h"
#include "stores/state/state_database.h"
#include "tests/stores/manifest_fixture.h"
#include "tests/support/staged_configuration.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace manifest_test {
namespace {

// Two backup times, the first earlier than the second. The expected database rows spell them out
// as plain numbers, so a change here must be made there too.
constexpr std::int64_t kOld = 1100000000;
constexpr std::int64_t kNew = 1200000000;

// One time fills the first three fields, so the versions in these tests differ in nothing else.
Version VersionAt(std::int64_t time)
{
    return {time, time, time, 3, -1, kHash, 3, 32};
}

std::vector<wxString> Strings(const wxArrayString& array)
{
    return std::vector<wxString>(array.begin(), array.end());
}

// A simple.map as the backup run writes it, line ends "\r\n".
const char kSimpleMap[] = "CATEGORIES\r\n"
                          "12:3|System state\r\n"
                          "13:1|Documents\r\n"
                          "14:7|Failed writer\r\n"
                          "\r\n"
                          "FILES\r\n"
                          "C:\\Windows\\x.dll|12,14\r\n"
                          "C:\\docs\\a.txt|13\r\n"
                          "C:\\Windows\\y.dll|12\r\n"
                          "\r\n";

// Gives each test a state database and a manifest holding two backups. BackupComponents.xml exists
// in both, the metadata of {old} only in the earlier one and the other files only in the later
// one.
class VssRestoreClientTest : public ManifestTest {
protected:
    void SetUp() override
    {
        ManifestTest::SetUp();
        ASSERT_TRUE(PrepareStateDb());
        ManifestPtr manifest = OpenCurrent();
        ASSERT_TRUE(Import(*manifest, ServerText({
                                          {"VSS\\BackupComponents.xml", {VersionAt(kOld), VersionAt(kNew)}},
                                          {"VSS\\{writer}\\WriterMetadata.xml", {VersionAt(kNew)}},
                                          {"VSS\\{old}\\WriterMetadata.xml", {VersionAt(kOld)}},
                                          {"conf.dat", {VersionAt(kNew)}},
                                          {"simple.map", {VersionAt(kNew)}},
                                      })));
    }

    // Reads the database file by plain SQL, so that what the client stored is checked without
    // going through its own classes.
    std::string State(const std::string& sql) const { return SqliteOutput(DataFile("state.dat"), sql); }
};

TEST_F(VssRestoreClientTest, RequestFlowFromStagingFolderToItsOutcome)
{
    VssRestoreClient client;
    std::int64_t backupTime = 0;
    ASSERT_TRUE(GetVssBackupTime(client.GetManifest(), backupTime));
    // BackupComponents.xml has a version at both times, and the newer one decides.
    EXPECT_EQ(backupTime, kNew);

    // The folder the service made for the restore.
    root.WriteFile("srv/staging/.keep", "");
    ASSERT_TRUE(client.UseStagingDirectory(wxS("C:\\srv\\staging"), backupTime));
    // The folder was there before and is only taken over, so it does not count as created by this
    // client.
    EXPECT_FALSE(client.IsCreated());
    EXPECT_EQ(root.ReadFile("srv/staging/backuptime"), std::to_string(kNew) + "\n");

    wxArrayString staged = client.GetStagingFiles();
    std::vector<wxString> names = Strings(staged);
    // Only the metadata files are sorted, as their order is not fixed. conf.dat and simple.map
    // have to be the last two already, and sorting the whole list would hide it if they were not.
    std::sort(names.begin(), names.end() - 2);
    // A writer of an older backup is still there at the backup time.
    EXPECT_EQ(names, (std::vector<wxString>{"VSS\\BackupComponents.xml", "VSS\\{old}\\WriterMetadata.xml",
                                            "VSS\\{writer}\\WriterMetadata.xml", "conf.dat", "simple.map"}));
    ASSERT_GT(client.RequestStagingRestore(staged, true), 0) << log.text;
    // Each target is the staging folder followed by the path in the backup. The timestamp is that
    // of the version found at the backup time, so {old} keeps 1100000000 while the rest have
    // 1200000000.
    EXPECT_EQ(State("SELECT internal FROM restores;\n"
                    "SELECT target_path, timestamp, overwrite FROM restore_files ORDER BY target_path;\n"),
              "1\n"
              "C:\\srv\\staging\\VSS\\BackupComponents.xml|1200000000|1\n"
              "C:\\srv\\staging\\VSS\\{old}\\WriterMetadata.xml|1100000000|1\n"
              "C:\\srv\\staging\\VSS\\{writer}\\WriterMetadata.xml|1200000000|1\n"
              "C:\\srv\\staging\\conf.dat|1200000000|1\n"
              "C:\\srv\\staging\\simple.map|1200000000|1\n");

    // What the service's restore puts there.
    root.WriteFile("srv/staging/simple.map", kSimpleMap);
    std::vector<std::int64_t> ids;
    // In the map a category line is id:number|name. Asking with 3 finds set 12 with 3 and set 14
    // with 7, which both have these bits, but not set 13 with 1.
    ASSERT_TRUE(client.GetBackupSetIds(3, ids));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{12, 14}));
    EXPECT_EQ(client.GetBackupSetName(14), wxS("Failed writer"));
    wxArrayString files;
    // A file line ends in the ids of its sets, separated by commas. x.dll with "12,14" and y.dll
    // with "12" belong to set 12, a.txt with "13" does not.
    ASSERT_TRUE(client.GetBackupSetFiles(12, files));
    EXPECT_EQ(Strings(files), (std::vector<wxString>{"C:\\Windows\\x.dll", "C:\\Windows\\y.dll"}));

    // A staged file is not asked for again; a folder of its name does not count.
    root.WriteFile("srv/staging/C/Windows/x.dll", "staged");
    std::filesystem::create_directories(root.Posix("srv/staging/C/Windows/y.dll"));
    client.RemoveStagedFiles(files);
    EXPECT_EQ(Strings(files), (std::vector<wxString>{"C:\\Windows\\y.dll"}));

    const std::int64_t requestId = client.RequestVssRestore({12, 14}, true);
    ASSERT_GT(requestId, 0) << log.text;
    // A separate database object reads the request back, so the values come from what was stored
    // and not from the client's memory.
    VssRestoreDb requests;
    std::int64_t lastId = 0;
    wxString folder;
    bool authoritative = false;
    // Starts at 0 so that the -1 expected below has to come from the database.
    std::int32_t result = 0;
    std::set<std::int64_t> sets;
    ASSERT_TRUE(requests.GetLastRestoreInfo(lastId, folder, authoritative, result, sets));
    EXPECT_EQ(lastId, requestId);
    EXPECT_EQ(folder, wxS("C:\\srv\\staging"));
    EXPECT_TRUE(authoritative);
    EXPECT_EQ(result, -1) << "not finished";
    EXPECT_EQ(sets, (std::set<std::int64_t>{12, 14}));

    // Set 12 came back whole: only 14 is left to ask for again.
    requests.FinishVssRestore({{12, 2, 0, 0}, {14, 1, 0, 0}}, requestId, -35);
    ASSERT_TRUE(requests.GetLastRestoreInfo(lastId, folder, authoritative, result, sets));
    // The overall result is kept as it was passed in, next to the outcome of each set.
    EXPECT_EQ(result, -35);
    EXPECT_EQ(sets, (std::set<std::int64_t>{14}));
    EXPECT_EQ(log.text, "");
}

TEST_F(VssRestoreClientTest, StagingFoldersAreNumberedFromOne)
{
    const std::string name = GetProductPrefixText().utf8_string() + "restore_";
    // Number 1 is taken before the client starts, so the first folder it makes has to be number 2.
    root.WriteFile("srv/tmp/" + name + "1/.keep", "");
    VssRestoreClient client;
    // A desktop user's group-writable umask must not reach the folder.
    const mode_t umaskBefore = umask(002);
    ASSERT_TRUE(client.CreateStagingDirectory(wxS("C:\\srv\\tmp\\"), kOld));
    // The umask belongs to the whole process, so it is put back before anything else creates
    // files.
    umask(umaskBefore);
    // Under umask 002 a folder made with the usual mode 0777 would end up as 0775. Only the owner
    // may have access here, so the mode must be set explicitly.
    EXPECT_EQ(std::filesystem::status(root.Posix("srv/tmp/" + name + "2")).permissions(),
              std::filesystem::perms::owner_all);
    EXPECT_EQ(client.GetStagingDirectory(), wxS("C:\\srv\\tmp\\") + wxString::FromUTF8(name) + wxS("2"));
    EXPECT_TRUE(client.IsCreated());
    EXPECT_EQ(root.ReadFile("srv/tmp/" + name + "2/backuptime"), std::to_string(kOld) + "\n");
    // A second call does not reuse the folder of the first. It makes number 3 and the client moves
    // on to it.
    ASSERT_TRUE(client.CreateStagingDirectory(wxS("C:\\srv\\tmp\\"), kNew));
    EXPECT_EQ(client.GetStagingDirectory(), wxS("C:\\srv\\tmp\\") + wxString::FromUTF8(name) + wxS("3"));

    // Only the client's own path and backup time are forgotten. Nothing is deleted on disk.
    client.ClearStagingDirectory();
    EXPECT_TRUE(client.GetStagingDirectory().empty());
    EXPECT_EQ(client.GetBackupTime(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(root.Posix("srv/tmp/" + name + "3"))) << "the folder stays";
}

// A folder staged before (by the restore tab or an earlier run) is taken
// only with its metadata, and gives the backup time it was staged for.
TEST_F(VssRestoreClientTest, AFolderStagedBeforeIsTakenWithItsTimeSetsAndFolders)
{
    VssRestoreClient client;
    root.WriteFile("stage/.keep", "");
    // The client gets a valid folder first, so that the refused one below can be seen to leave it
    // in place.
    ASSERT_TRUE(client.UseStagingDirectory(wxS("C:\\stage"), kNew));
    root.WriteFile("old/VSS/BackupComponents.xml", "");
    root.WriteFile("old/simple.map", "CATEGORIES\r\n30:3|Thirty\r\n4:3|Four\r\n17:1|Seventeen\r\n\r\n"
                                     "FILES\r\n\r\n");
    root.WriteFile("old/backuptime", " 777\r\n");
    // The folder already has BackupComponents.xml, a map and a backup time. It is refused until
    // the configuration is there too, which is all that is added before the second try succeeds.
    EXPECT_FALSE(client.SetStagingDirectory(wxS("C:\\old")));
    EXPECT_NE(log.text.find("Staging directory does not contain VSS metadata: C:\\old"), std::string::npos);
    EXPECT_EQ(client.GetStagingDirectory(), wxS("C:\\stage")) << "the folder before stays";
    EXPECT_FALSE(client.SetStagingDirectory(wxS("C:\\missing")));

    WriteStagedConfiguration(wxS("C:\\old"), {{30, {wxS("VSS\\w\\*"), wxS("C:\\data")}}, {4, {wxS("C:\\four")}}});
    ASSERT_TRUE(client.SetStagingDirectory(wxS("C:\\old"))) << log.text;
    EXPECT_EQ(client.GetStagingDirectory(), wxS("C:\\old"));
    // Read from the backuptime file, where the blank before the number and the "\r\n" after it do
    // no harm.
    EXPECT_EQ(client.GetBackupTime(), 777);
    EXPECT_FALSE(client.IsCreated());

    std::vector<std::int64_t> ids;
    ASSERT_TRUE(client.GetBackupSetIds(3, ids));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{30, 4})) << "in file order";
    std::set<wxString> folders;
    ASSERT_TRUE(client.GetBackupSetFolders(30, folders)) << log.text;
    // The call adds to the set it is given and does not empty it, so the folders of 30 and 4 come
    // out together. A caller who wants one set's folders has to clear it first, as is done below.
    ASSERT_TRUE(client.GetBackupSetFolders(4, folders));
    EXPECT_EQ(folders, (std::set<wxString>{wxS("VSS\\w\\*"), wxS("C:\\data"), wxS("C:\\four")}));

    // A folder made here gets its configuration once it is staged.
    ASSERT_TRUE(client.UseStagingDirectory(wxS("C:\\stage"), kNew));
    folders.clear();
    // The folder is in use but nothing has been staged in it yet. The failure is not remembered:
    // the same client succeeds once the files are there.
    EXPECT_FALSE(client.GetBackupSetFolders(30, folders));
    root.WriteFile("stage/VSS/BackupComponents.xml", "");
    root.WriteFile("stage/simple.map", kSimpleMap);
    WriteStagedConfiguration(wxS("C:\\stage"), {{12, {wxS("C:\\Windows")}}});
    ASSERT_TRUE(client.GetBackupSetFolders(12, folders)) << log.text;
    EXPECT_EQ(folders, std::set<wxString>{wxS("C:\\Windows")});
}

TEST_F(VssRestoreClientTest, ACategoryWithoutBarFailsEveryQueryUntilTheMapIsFixed)
{
    VssRestoreClient client;
    root.WriteFile("stage/.keep", "");
    ASSERT_TRUE(client.UseStagingDirectory(wxS("C:\\stage"), kNew));
    root.WriteFile("stage/simple.map", "CATEGORIES\r\n12:3 System state\r\n\r\nFILES\r\n");
    std::vector<std::int64_t> ids;
    wxArrayString files;
    EXPECT_FALSE(client.GetBackupSetIds(1, ids));
    EXPECT_FALSE(client.GetBackupSetFiles(12, files));
    // Asked again on purpose: a failed parse must not leave a half-read map behind that would let
    // the next query succeed.
    EXPECT_FALSE(client.GetBackupSetIds(1, ids));
    EXPECT_NE(log.text.find("VssRestoreHelper: Couldn't parse category line: 12:3 System state"), std::string::npos)
        << log.text;

    root.WriteFile("stage/simple.map", kSimpleMap);
    // No reload is asked for. After a failure the next query reads the file again by itself, and
    // asking with 1 finds all three sets.
    ASSERT_TRUE(client.GetBackupSetIds(1, ids));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{12, 13, 14}));
    // An unknown id gives an empty name and a line in the log.
    EXPECT_TRUE(client.GetBackupSetName(99).empty());
    EXPECT_NE(log.text.find("Invalid backup set ID: 99"), std::string::npos);
}

TEST_F(VssRestoreClientTest, MalformedMapsAreRefused)
{
    // The section names have to match in full, so "FILE" does not open the file list. Ids must be
    // whole numbers: a comma with nothing after it and a number too large for 64 bits both refuse
    // the line. The lines end in "\n" alone here, which is read as well as "\r\n".
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "Could not find CATEGORIES section"},
        {"FILES\n", "Could not find CATEGORIES section"},
        {"CATEGORIES\n12:1|A\n", "Could not find FILES section"},
        {"CATEGORIES\n12:1|A\n\nFILE\n", "Could not find FILES section"},
        {"CATEGORIES\nx:1|A\n\nFILES\n", "Couldn't parse category line: x:1|A"},
        {"CATEGORIES\n12:zz|A\n\nFILES\n", "Couldn't parse category line: 12:zz|A"},
        {"CATEGORIES\n12:1|A\n\nFILES\nC:\\a.txt\n", "Couldn't parse file line: C:\\a.txt"},
        {"CATEGORIES\n12:1|A\n\nFILES\nC:\\a.txt|12,\n", "Couldn't parse file line: C:\\a.txt|12,"},
        {"CATEGORIES\n12:1|A\n\nFILES\nC:\\a.txt|99999999999999999999\n", "Couldn't parse file line"},
    };
    root.WriteFile("stage/.keep", "");
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.text);
        // A new client for each case, so that no map or failure of the case before can affect the
        // result.
        VssRestoreClient client;
        ASSERT_TRUE(client.UseStagingDirectory(wxS("C:\\stage"), kNew));
        root.WriteFile("stage/simple.map", entry.text);
        // Cleared right before loading, so the message found below belongs to this case.
        log.text.clear();
        EXPECT_FALSE(client.LoadSimpleMap());
        EXPECT_NE(log.text.find(entry.message), std::string::npos) << log.text;
    }
}

} // namespace
} // namespace manifest_test
