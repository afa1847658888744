// The manifest synchronisation against the reference server: when it asks
// for the servers' hash, when it downloads, the servers' "no manifest"
// reply, retries on a clock of the test's own, the copy of the replaced
// manifest, and the users' shell folders written into the manifest.
#include "net/reply_codes.h"
#include "platform/environment/environment.h"
#include "platform/identity/identity.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/state_keys.h"
#include "service/backup/manifest_sync.h"
#include "stores/manifest/manifest_files.h"
#include "tests/net/data_reference_server.h"

#include <filesystem>
#include <vector>

namespace {

// In the raw string the doubled backslashes reach the JSON as they stand, and its parser halves
// them, so the file is looked up as C:\docs\a.txt. The hash must stay the same forty digits as
// kServersHash, or the equal case turns into a download.
const char kServersRecord[] = R"({"files": {
  "C:\\docs\\a.txt": [[1000, 900, 800, 16, -1, "0123456789abcdef0123456789abcdef01234567", 16, 32]]},
 "user": {}, "hash": "1111111111111111111111111111111111111111", "last_backup": 1000})";
const wchar_t kServersHash[] = L"1111111111111111111111111111111111111111";

// Gives each test a user with a password, two accounts with home folders, system keys and a clock
// that only records its waits, so retries take no real time.
class ManifestSyncTest : public DataSessionTest {
protected:
    void SetUp() override
    {
        DataSessionTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the set-up would go on over a half-made fixture.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(SetUsername(L"ann"));
        ASSERT_TRUE(SetPassword(L"secret"));
        // Only the documents folder is moved. The desktop has no entry, so the shell folder test
        // sees its default name beside the changed Dokumente.
        root.WriteFile("home/ann/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        const std::string path = root.Path();
        // The path is captured by value because the source is called after SetUp has returned. It
        // lists root before ann, while the tests expect "All Users|ann|root", so the order here
        // must not be relied on.
        SetUserAccountSource([path] {
            return std::vector<UserAccount>{{"root", 0, 0, path + "/root"}, {"ann", 1000, 1000, path + "/home/ann"}};
        });
        root.WriteFile("root/.keep", "");
        ASSERT_TRUE(WriteSystemKeys(L"C:\\tmp"));
        // Returning false tells the synchronisation that a stop came during the wait; true lets it
        // try again at once.
        clock.wait = [this](unsigned long milliseconds) {
            waits.push_back(milliseconds);
            return !stopInWait;
        };
        // The fixed time makes the name of a saved copy predictable: 31 January 2024, 23:59:59
        // becomes the suffix 20240131_235959.
        clock.now = [] { return wxDateTime(31, wxDateTime::Jan, 2024, 23, 59, 59); };
    }

    void TearDown() override
    {
        // The source was set through a free function and names paths of this test's root, so it is
        // taken back before the base fixture goes.
        SetUserAccountSource({});
        DataSessionTest::TearDown();
    }

    void WriteServersRecord() const { server->Write(MachineRecordOf(userName, GetMachineId()), kServersRecord); }

    // A local manifest that holds one file of its own and the hash.
    static void WriteLocalManifest(const wxString& hash)
    {
        ManifestPtr manifest = OpenManifest(wxString(), false);
        ASSERT_TRUE(manifest && manifest->IsOpen());
        manifest->SetManifestHash(hash);
    }

    // Each call uses a new connection, while manifest and downloaded are members and keep their
    // values between calls. A test that calls it repeatedly has to reset them itself.
    std::int32_t Synchronize()
    {
        ServerConnection connection;
        return SynchronizeManifest(connection, manifest, downloaded, &events, clock);
    }

    int Requests(const std::string& command) const
    {
        server->Count("LINE");
        int count = 0;
        const std::string& output = server->Output();
        // The quotes and the line end make the match exact. The count covers the server's whole
        // output, so a test with several synchronisations gets their sum.
        const std::string line = " \"" + command + "\"\n";
        for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1))
            ++count;
        return count;
    }

    ManifestSyncClock clock;
    std::vector<unsigned long> waits;
    bool stopInWait = false;
    ManifestPtr manifest;
    bool downloaded = false;
    SyncQueue<PipeMessageBase> events;
};

TEST_F(ManifestSyncTest, ANewManifestIsDownloadedWithoutAskingForTheHash)
{
    WriteServersRecord();
    ASSERT_EQ(Synchronize(), ResultCode::Ok);
    EXPECT_TRUE(downloaded);
    EXPECT_EQ(Requests("manifest_hash2"), 0);
    EXPECT_EQ(Requests("manifest2"), 1);
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->HasFile(L"C:\\docs\\a.txt"));
    EXPECT_EQ(manifest->GetManifestHash(), kServersHash);
    // The download went into a new file; the one opened first is stale.
    EXPECT_EQ(GetManifestNumber(), 1);
    EXPECT_NE(LogText().find("Retrieving manifest from servers..."), std::string::npos);
}

TEST_F(ManifestSyncTest, TheHashDecidesWhetherTheManifestIsDownloaded)
{
    struct Case {
        const char* name;
        const char* refusal; // the hash request's reply, or null
        const wchar_t* localHash;
        std::int32_t result;
        // Also true when a new manifest was made without a transfer: the error:7 row expects it,
        // yet only one manifest2 request is counted over all rows.
        bool downloaded;
        // Checked through the user value "local" written before the synchronisation, which is gone
        // once another manifest has taken the place of this one.
        bool keepsLocalFile;
        bool noManifestWarning;
    } cases[] = {
        {"equal hashes", nullptr, kServersHash, ResultCode::Ok, false, true, false},
        {"different hashes", nullptr, L"2222222222222222222222222222222222222222", ResultCode::Ok, true, false, false},
        {"no manifest on the servers", "error:7 none", kServersHash, ResultCode::Ok, true, false, true},
        {"machine unknown", "error:13 no such machine", kServersHash, ResultCode::MachineNotFound, false, true, false},
    };
    WriteServersRecord();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A download in an earlier row raised the number. Setting it back first makes that row's
        // file stale for the clean-up, and manifest.dat, now current again, is then removed by
        // hand.
        ASSERT_TRUE(SetManifestNumber(0));
        DeleteStaleManifestFiles();
        std::filesystem::remove(root.Posix("var/lib/vantor/manifest.dat"));
        WriteLocalManifest(test.localHash);
        {
            // The inner block lets the manifest go before the synchronisation opens it.
            ManifestPtr local = OpenManifest(wxString(), false);
            local->SetUserValue(L"local", L"yes");
        }
        // A refusal becomes, for instance, {"refuse": {"manifest_hash2": "error:7 none"}}. Rows
        // without one write {}, which also clears the refusal of the row before.
        server->Write("data.json", test.refusal ? std::string(R"({"refuse": {"manifest_hash2": ")") + test.refusal +
                                                      "\"}}"
                                                : std::string("{}"));
        // The log grows over all rows. Searching from here keeps the warning of the error:7 row
        // from being found again in the row after it.
        const size_t logStart = LogText().size();
        downloaded = false;
        EXPECT_EQ(Synchronize(), test.result);
        EXPECT_EQ(downloaded, test.downloaded);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->GetUserValue(L"local", L"") == L"yes", test.keepsLocalFile);
        EXPECT_EQ(LogText().find("Servers replied no manifest, creating one.", logStart) != std::string::npos,
                  test.noManifestWarning);
        // Shell folders are written after every successful synchronisation.
        EXPECT_EQ(manifest->GetUserValue(L"USERS", L"") == L"All Users|ann|root", test.result == ResultCode::Ok);
        manifest.reset();
    }
    EXPECT_EQ(Requests("manifest_hash2"), 4);
    // Only the row with different hashes fetches a manifest.
    EXPECT_EQ(Requests("manifest2"), 1);
}

TEST_F(ManifestSyncTest, TwoConnectionFailuresEndItAfterOneWait)
{
    WriteLocalManifest(kServersHash);
    wxRegKey options(GetSettingsRegistryPath() + L"\\options");
    ASSERT_TRUE(options.SetValue(L"thost", L"localhost:1"));
    EXPECT_EQ(Synchronize(), ResultCode::ConnectFailed);
    // The single entry shows two attempts with one wait between them; a third attempt would have
    // added a second 5000.
    EXPECT_EQ(waits, std::vector<unsigned long>{5000});
    EXPECT_TRUE(manifest); // kept for the run to release
    // A stop request during the wait ends it with the manifest let go.
    stopInWait = true;
    EXPECT_EQ(Synchronize(), CancelCode::User);
    EXPECT_FALSE(manifest);
}

TEST_F(ManifestSyncTest, SaveOldMansKeepsTheReplacedManifest)
{
    WriteServersRecord();
    SetOption(L"saveoldmans", 1);
    // With number 1 the replaced file is manifest.dat.1, which shows that the copy's name takes
    // the time in place of the number.
    ASSERT_TRUE(SetManifestNumber(1));
    WriteLocalManifest(L"2222222222222222222222222222222222222222");
    ASSERT_EQ(Synchronize(), ResultCode::Ok);
    EXPECT_TRUE(downloaded);
    // The copy of manifest.dat.1 holds the replaced manifest's hash.
    ManifestPtr copy = OpenManifest(L"manifest.dat.20240131_235959", true);
    ASSERT_TRUE(copy && copy->IsOpen());
    EXPECT_EQ(copy->GetManifestHash(), L"2222222222222222222222222222222222222222");
    EXPECT_EQ(manifest->GetManifestHash(), kServersHash);
    // The copy is no numbered manifest: the clean-up keeps it.
    copy.reset();
    manifest.reset();
    DeleteStaleManifestFiles();
    EXPECT_TRUE(std::filesystem::exists(root.Posix("var/lib/vantor/manifest.dat.20240131_235959")));
    // A second copy at the same time fails, is logged, and the download goes on.
    WriteLocalManifest(L"3333333333333333333333333333333333333333");
    // The clock still gives the same second, so the copy's name is already taken. The hash of
    // threes differs from the servers', which makes a download due again.
    ASSERT_EQ(Synchronize(), ResultCode::Ok);
    EXPECT_NE(LogText().find("Unable to save off old man."), std::string::npos);
    EXPECT_EQ(manifest->GetManifestHash(), kServersHash);
}

TEST_F(ManifestSyncTest, ShellFoldersOfEveryUserGoIntoTheManifest)
{
    wxRegKey common(L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    ASSERT_TRUE(common.Create());
    // The manifest's name for a common folder drops the word Common, with or without a space after
    // it: "Common Desktop" is read back as "All Users\Desktop".
    ASSERT_TRUE(common.SetValue(L"Common Desktop", L"C:\\srv\\desktop"));
    ASSERT_TRUE(common.SetValue(L"CommonMusic", L""));
    WriteLocalManifest(L"0000000000000000000000000000000000000000");
    ASSERT_EQ(Synchronize(), ResultCode::Ok);
    EXPECT_FALSE(downloaded);
    EXPECT_EQ(manifest->GetUserValue(L"USERS", L""), L"All Users|ann|root");
    EXPECT_EQ(manifest->GetUserValue(L"All Users\\Desktop", L"-"), L"C:\\srv\\desktop");
    EXPECT_EQ(manifest->GetUserValue(L"All Users\\Music", L"-"), L"-"); // empty values are left out
    // The home folder lies under the test's root, which stands for C:, so $HOME/Dokumente turns
    // into C:\home\ann\Dokumente.
    EXPECT_EQ(manifest->GetUserValue(L"ann\\Documents", L"-"), L"C:\\home\\ann\\Dokumente");
    EXPECT_EQ(manifest->GetUserValue(L"ann\\Desktop", L"-"), L"C:\\home\\ann\\Desktop");
    EXPECT_EQ(manifest->GetUserValue(L"root\\Pictures", L"-"), L"C:\\root\\Pictures");
}

} // namespace
