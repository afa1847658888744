// Restores as the desktop programs ask for them: after a real backup
// through the service, a request built from the manifest by the client
// library is worked off by the service's restore agent, and the
// verification of the backup-time hashes passes for what came back. An
// administrator who is not root gets files of their own; a user who is no
// administrator stores no request, and nothing reaches the target.
#include "runtime/pipe/pipe_client_administrator.h"
#include "stores/hashes/backup_time_hashes_db.h"
#include "tests/support/as_nobody.h"
#include "tests/system/backup_machine_fixture.h"

#include <grp.h>
#include <openssl/evp.h>

namespace {

std::string Md5Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int index = 0; index < length; ++index) {
        std::snprintf(pair, sizeof pair, "%02x", digest[index]);
        hex += pair;
    }
    return hex;
}

class RestoreRequestSystemTest : public BackupMachineTest {
protected:
    void SetUp() override
    {
        BackupMachineTest::SetUp();
        SetOption(L"savebackuptimehashes", 1);
        root.WriteFile("tree/empty", "");
        root.WriteFile("tree/one", "1");
        root.WriteFile("tree/docs/block", std::string(4097, 'b'));
        root.WriteFile("tree/docs/deeper/large", std::string(300000, 'l') + "end");
        root.WriteFile("tree/name with space.txt", "spaced");
    }

    static wxArrayString Tree()
    {
        wxArrayString paths;
        paths.Add(L"C:\\tree");
        return paths;
    }

    // The service started and the tree backed up through it; its client,
    // null when that failed.
    std::unique_ptr<ServiceClient> StartAndBackUp()
    {
        StartService();
        std::unique_ptr<ServiceClient> client = Connect();
        if (!client)
            return nullptr;
        const BackupOutcome backup = RunBackup(*client);
        EXPECT_TRUE(backup.ended);
        EXPECT_EQ(backup.result, 0);
        return backup.ended && backup.result == 0 ? std::move(client) : nullptr;
    }

    // The number of stored restore requests.
    int RequestCount() const
    {
        wxSQLite3Database database;
        database.Open(wxString::FromUTF8(root.Posix("var/lib/vantor/state.dat")));
        return database.ExecuteScalar("SELECT count(*) FROM restores");
    }
};

TEST_F(RestoreRequestSystemTest, AnAdministratorsRequestRestoresTheFilesAndVerificationPasses)
{
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);

    const auto [id, result] = Restore(*client, Tree(), 0, L"C:\\tree\\", L"C:\\mine\\");
    ASSERT_GT(id, 0);
    EXPECT_EQ(result, 0);
    ExpectSameTree("tree", "mine");

    // The verification: every file sent is unverified until the hash of
    // its restored copy is stored for its exact name and backup time.
    BackupTimeHashesDb hashes;
    std::vector<BackupTimeHash> unverified;
    ASSERT_TRUE(hashes.GetUnverifiedFileList(unverified));
    std::map<std::string, std::string> backupHashes;
    for (BackupTimeHash& entry : unverified) {
        const std::string name(entry.filename.utf8_str());
        if (name.rfind("C:\\tree\\", 0) != 0)
            continue;
        std::string below = name.substr(8);
        std::replace(below.begin(), below.end(), '\\', '/');
        backupHashes[below] = std::string(entry.hash.utf8_str());
        entry.hash = wxString::FromUTF8(Md5Hex(root.ReadFile("mine/" + below)));
    }
    const FileTree restored = ReadTree(root.Posix("mine"));
    EXPECT_EQ(backupHashes.size(), restored.size());
    for (const auto& [name, entry] : restored)
        EXPECT_EQ(backupHashes[name], Md5Hex(entry.contents)) << name;
    ASSERT_TRUE(hashes.SetRestoreVerifyResult(unverified));
    std::vector<BackupTimeHash> left;
    ASSERT_TRUE(hashes.GetUnverifiedFileList(left));
    for (const BackupTimeHash& entry : left)
        EXPECT_FALSE(entry.filename.StartsWith(L"C:\\tree\\")) << entry.filename;
    EXPECT_EQ(StopService(), 0);
}

TEST_F(RestoreRequestSystemTest, AnAdministratorWhoIsNotRootGetsFilesOfTheirOwn)
{
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    const struct group* administrators = getgrnam(GetAdministratorsGroupName().utf8_str());
    ASSERT_NE(administrators, nullptr) << "no group " << GetAdministratorsGroupName();
    const gid_t group = administrators->gr_gid;
    std::filesystem::create_directories(root.Posix("theirs"));
    ASSERT_EQ(chown(root.Posix("theirs").c_str(), Nobody, Nobody), 0);

    std::pair<std::int64_t, std::int32_t> restore;
    AsNobody({group}, [&] { restore = Restore(*client, Tree(), 0, L"C:\\tree\\", L"C:\\theirs\\"); });
    ASSERT_GT(restore.first, 0);
    EXPECT_EQ(restore.second, 0);
    ExpectSameTree("tree", "theirs");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Posix("theirs"))) {
        struct stat status {};
        ASSERT_EQ(lstat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, Nobody) << entry.path();
    }
    EXPECT_EQ(StopService(), 0);
}

TEST_F(RestoreRequestSystemTest, AUserWhoIsNoAdministratorStoresNoRequestAndGetsNothing)
{
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    // Only root may write there.
    std::filesystem::create_directories(root.Posix("locked"));
    ASSERT_EQ(chmod(root.Posix("locked").c_str(), 0755), 0);

    const int requests = RequestCount();
    std::int64_t id = 0;
    AsNobody({}, [&] {
        id = BuildRestoreRequest(wxString(), Tree(), 0, L"C:\\tree\\", L"C:\\locked\\", false, wxString(),
                                 wxString(), wxString(), nullptr, false);
    });
    EXPECT_EQ(id, -1);
    EXPECT_EQ(RequestCount(), requests);
    EXPECT_TRUE(std::filesystem::is_empty(root.Posix("locked")));
    EXPECT_EQ(StopService(), 0);
}

} // namespace
