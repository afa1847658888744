// Restores as the desktop programs ask for them: after a real backup
// through the service, a request built from the manifest by the client
// library is worked off by the service's restore agent, and the
// verification of the backup-time hashes passes for what came back. An
// administrator who is not root gets files of their own; a user who is no
// administrator stores no request, and nothing reaches the target. The
// service itself keeps every file below the folder its target names, and
// runs a request only as the account that root or that account announced,
// and only as it stood when they did.
#include "net/reply_codes.h"
#include "platform/drives/drive_map.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "service/threads/restore_announcements.h"
#include "stores/hashes/backup_time_hashes_db.h"
#include "tests/support/as_nobody.h"
#include "tests/support/hostile_names.h"
#include "tests/system/backup_machine_fixture.h"

#include <grp.h>
#include <csignal>
#include <sys/wait.h>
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

    static gid_t AdministratorsGroup()
    {
        const struct group* administrators = getgrnam(GetAdministratorsGroupName().utf8_str());
        EXPECT_NE(administrators, nullptr) << "no group " << GetAdministratorsGroupName();
        return administrators ? administrators->gr_gid : gid_t(-1);
    }

    // The folder "locked", which only root may write.
    void MakeLockedFolder() const
    {
        std::filesystem::create_directories(root.Posix("locked"));
        EXPECT_EQ(chmod(root.Posix("locked").c_str(), 0755), 0);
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

TEST_F(RestoreRequestSystemTest, AFileTheServersLeaveOutFailsTheRequestWithItsCountAndTheRestArrive)
{
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    server->Write("data.json", R"({"omitted": ["C:\\tree\\one"]})");
    const std::int64_t id = BuildRestoreRequest({.paths = Tree(), .sourcePrefix = L"C:\\tree\\",
                                                 .targetFolder = L"C:\\mine\\"});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(client->Send(PipeMessage(PipeMessageCode::RestoreStart, id)));
    std::unique_ptr<PipeMessage> end;
    while (std::unique_ptr<PipeMessageBase> message = client->Read()) {
        if (message->kind == PipeMessageKind::Plain &&
            static_cast<const PipeMessage&>(*message).code == PipeMessageCode::RestoreStop) {
            end.reset(static_cast<PipeMessage*>(message.release()));
            break;
        }
    }
    ASSERT_TRUE(end);
    EXPECT_EQ(end->value, ResultCode::RestoreFilesSkipped);
    EXPECT_EQ(end->value64, 1);
    std::int32_t result = 0;
    RestoresDb restores;
    EXPECT_TRUE(restores.GetRestoreStatus(id, result));
    EXPECT_EQ(result, ResultCode::RestoreFilesSkipped);
    std::vector<wxString> undone;
    ASSERT_TRUE(restores.GetUndoneFiles(id, undone));
    EXPECT_EQ(undone, std::vector<wxString>{L"C:\\tree\\one"});
    FileTree expected = ReadTree(root.Posix("tree"));
    expected.erase("one");
    EXPECT_EQ(TreeDifferences(ReadTree(root.Posix("mine")), expected), "");
    EXPECT_EQ(StopService(), 0);
}

// Killed while a file comes in, after others of its batch were put in
// place but before the batch was recorded: the request resumes at the
// next start and ends with exactly the tree.
TEST_F(RestoreRequestSystemTest, ARestoreKilledMidFileLeavesNoTemporaryFileAndNoDuplicateAfterItsResume)
{
    for (int file = 0; file < 40; ++file)
        root.WriteFile("tree/many/f" + std::to_string(file), std::string(100 + file, 'm'));
    // Larger than a file the service reads whole before it writes, so that
    // a temporary file holds its first half.
    root.WriteFile("tree/one", std::string(2 << 20, '1'));
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    server->Write("data.json", R"({"stall_in": "C:\\tree\\one"})");
    const std::int64_t id = BuildRestoreRequest({.paths = Tree(), .sourcePrefix = L"C:\\tree\\",
                                                 .targetFolder = L"C:\\mine\\"});
    ASSERT_GT(id, 0);
    ASSERT_TRUE(client->Send(PipeMessage(PipeMessageCode::RestoreStart, id)));
    ASSERT_TRUE(server->WaitForOutput("RESTORE STALLED"));
    const auto leftovers = [&] {
        size_t count = 0;
        std::error_code missing; // the folder is made with the first file
        for (const auto& entry : std::filesystem::directory_iterator(root.Posix("mine"), missing))
            count += entry.path().filename().string().rfind(".vantor_", 0) == 0;
        return count;
    };
    // The server has sent everything up to the stall; the service may
    // still be writing the files before it, the last of them beside "one".
    const auto inStalledFile = [&] {
        return std::filesystem::exists(root.Posix("mine/name with space.txt")) && leftovers() == 1;
    };
    for (int waited = 0; waited < 6000 && !inStalledFile(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(service, SIGKILL);
    WaitProgram(service, errorPipe);
    service = -1;
    ASSERT_TRUE(inStalledFile()) << "the kill did not land inside the stalled file";
    ASSERT_TRUE(std::filesystem::exists(root.Posix("mine/many/f39")));

    server->Write("data.json", "{}");
    StartService();
    std::int32_t result = -1;
    for (int waited = 0; waited < 6000 && !RestoresDb().GetRestoreStatus(id, result); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(result, 0);
    ExpectSameTree("tree", "mine");
    EXPECT_NE(Log().find("files of restore id " + std::to_string(id) + " were in place already."),
              std::string::npos);
    EXPECT_EQ(StopService(), 0);
}

TEST_F(RestoreRequestSystemTest, AnAdministratorWhoIsNotRootGetsFilesOfTheirOwn)
{
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    const gid_t group = AdministratorsGroup();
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
    MakeLockedFolder();

    const int requests = RequestCount();
    std::int64_t id = 0;
    AsNobody({}, [&] {
        id = BuildRestoreRequest({.paths = Tree(), .sourcePrefix = L"C:\\tree\\", .targetFolder = L"C:\\locked\\"});
    });
    EXPECT_EQ(id, -1);
    EXPECT_EQ(RequestCount(), requests);
    EXPECT_TRUE(std::filesystem::is_empty(root.Posix("locked")));
    EXPECT_EQ(StopService(), 0);
}

// Modes as the backup found them, and never more than they were: a group's
// permissions only where the file gets its version's group back.
TEST_F(RestoreRequestSystemTest, EachFileComesBackWithNoMorePermissionThanItHad)
{
    for (const auto& [name, mode] : {std::pair("secret", 0600), {"group", 0640}, {"script", 0755}, {"shared", 0644}}) {
        root.WriteFile(std::string("tree/") + name, name);
        ASSERT_EQ(chmod(root.Posix(std::string("tree/") + name).c_str(), mode_t(mode)), 0);
    }
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    const auto modeOf = [&](const std::string& below) {
        struct stat status {};
        EXPECT_EQ(lstat(root.Posix(below).c_str(), &status), 0) << below;
        return std::pair(status.st_mode & 07777, status.st_uid);
    };

    ASSERT_EQ(Restore(*client, Tree(), 0, L"C:\\tree\\", L"C:\\mine\\").second, 0);
    EXPECT_EQ(modeOf("mine/secret"), std::pair(mode_t(0600), uid_t(0)));
    EXPECT_EQ(modeOf("mine/group"), std::pair(mode_t(0600), uid_t(0))) << "its group is not the version's";
    EXPECT_EQ(modeOf("mine/script"), std::pair(mode_t(0755), uid_t(0)));
    EXPECT_EQ(modeOf("mine/shared"), std::pair(mode_t(0644), uid_t(0)));

    // An administrator's restore into a folder of their own.
    const struct group* administrators = getgrnam(GetAdministratorsGroupName().utf8_str());
    ASSERT_NE(administrators, nullptr);
    std::filesystem::create_directories(root.Posix("theirs"));
    ASSERT_EQ(chown(root.Posix("theirs").c_str(), Nobody, Nobody), 0);
    std::pair<std::int64_t, std::int32_t> restore;
    AsNobody({administrators->gr_gid},
             [&] { restore = Restore(*client, Tree(), 0, L"C:\\tree\\", L"C:\\theirs\\"); });
    EXPECT_EQ(restore.second, 0);
    EXPECT_EQ(modeOf("theirs/secret"), std::pair(mode_t(0600), uid_t(Nobody)));
    EXPECT_EQ(modeOf("theirs/shared"), std::pair(mode_t(0644), uid_t(Nobody)));

    // Back in place the file finds its folder's group again.
    std::filesystem::remove(root.Posix("tree/group"));
    wxArrayString group;
    group.Add(L"C:\\tree\\group");
    ASSERT_EQ(Restore(*client, group, 0, wxString(), wxString()).second, 0);
    EXPECT_EQ(modeOf("tree/group"), std::pair(mode_t(0640), uid_t(0)));
    EXPECT_EQ(StopService(), 0);
}

// Root restores into a folder of nobody's while nobody, as fast as it can,
// swaps the subfolder the files go into for a link to a folder only root
// may write: every file lands in nobody's folders or nowhere.
TEST_F(RestoreRequestSystemTest, AFolderSwappedForALinkMidRestoreSendsNothingElsewhere)
{
    for (int file = 0; file < 300; ++file)
        root.WriteFile("tree/many/f" + std::to_string(file), std::to_string(file));
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    std::filesystem::create_directories(root.Posix("locked"));
    ASSERT_EQ(chmod(root.Posix("locked").c_str(), 0700), 0);
    std::filesystem::create_directories(root.Posix("theirs/many"));
    for (const char* folder : {"theirs", "theirs/many"})
        ASSERT_EQ(chown(root.Posix(folder).c_str(), Nobody, Nobody), 0);

    const std::string many = root.Posix("theirs/many");
    const std::string real = many + ".real";
    const std::string link = many + ".link";
    const std::string locked = root.Posix("locked");
    const pid_t swapper = fork();
    if (swapper == 0) {
        if (setgid(Nobody) != 0 || setuid(Nobody) != 0)
            _exit(1);
        for (long round = 0; round < 100000000; ++round) {
            rename(many.c_str(), real.c_str());
            symlink(locked.c_str(), link.c_str());
            rename(link.c_str(), many.c_str());
            unlink(many.c_str());
            rename(real.c_str(), many.c_str());
        }
        _exit(0);
    }
    ASSERT_GT(swapper, 0);
    const auto [id, result] = Restore(*client, Tree(), 0, L"C:\\tree\\", L"C:\\theirs\\");
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(std::filesystem::is_empty(root.Posix("locked"))) << "result " << result;
    EXPECT_EQ(StopService(), 0);
}

TEST_F(RestoreRequestSystemTest, ATargetThatLeavesItsFolderFailsThatFileAndNothingLandsOutside)
{
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    const std::unique_ptr<PatchInfo> version = OpenManifest(wxString(), true)->GetPatchInfo(L"C:\\tree\\one", 0);
    ASSERT_TRUE(version);
    const auto request = [&](const wxString& target) {
        return RestoreFile(L"C:\\tree\\one", target, version->filesize, false, version->ctime, version->backuptime,
                           version->attribs);
    };
    // As a request built before names were checked holds them: each name's
    // place below C:\src, below C:\mine instead.
    std::vector<RestoreFile> files{request(L"C:\\mine\\one")};
    std::vector<std::string> landings;
    for (const std::string& name : kHostileNames) {
        const wxString target = L"C:\\mine" + wxString::FromUTF8(name.substr(6));
        files.push_back(request(target));
        std::string landing;
        if (ToPosixPath(target.ToStdWstring(), landing))
            landings.push_back(landing);
    }
    const std::int64_t id = RestoresDb().RequestRestore(files, wxString(), wxString(), wxString(), 0);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(client->Send(PipeMessage(PipeMessageCode::RestoreStart, id)));
    EXPECT_EQ(ReadRun(*client, PipeMessageCode::RestoreStop), ResultCode::RestoreFolderFailed);

    EXPECT_EQ(root.ReadFile("mine/one"), "1");
    EXPECT_GE(landings.size(), 8u);
    for (const std::string& landing : landings)
        EXPECT_FALSE(std::filesystem::is_regular_file(landing)) << landing;
    const std::string log = Log();
    size_t refused = 0;
    for (size_t at = log.find("the target leaves the folder it names"); at != std::string::npos;
         at = log.find("the target leaves the folder it names", at + 1))
        ++refused;
    EXPECT_EQ(refused, kHostileNames.size());
    EXPECT_EQ(StopService(), 0);
}

TEST_F(RestoreRequestSystemTest, ARequesterForgedInTheStateDatabaseIsRefused)
{
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    const gid_t group = AdministratorsGroup();
    MakeLockedFolder();
    const std::unique_ptr<PatchInfo> version = OpenManifest(wxString(), true)->GetPatchInfo(L"C:\\tree\\one", 0);
    ASSERT_TRUE(version);

    // A member of the group may write state.dat: a request naming root,
    // announced from that member's own connection.
    std::int64_t id = -1;
    AsNobody({group}, [&] {
        id = RestoresDb().RequestRestore({RestoreFile(L"C:\\tree\\one", L"C:\\locked\\one", version->filesize,
                                                      false, version->ctime, version->backuptime, version->attribs)},
                                         wxString(), wxString(), wxString(), 0);
    });
    ASSERT_GT(id, 0);
    const std::unique_ptr<ServiceClient> member = Connect(Nobody, Nobody, {group});
    ASSERT_TRUE(member);
    ASSERT_TRUE(member->Send(PipeMessage(PipeMessageCode::RestoreStart, id)));
    // Never recorded, so never run: the request waits for an announcement
    // of root's, and the next start refuses it.
    EXPECT_TRUE(WaitForLog("Refused the announcement of restore request " + std::to_string(id) +
                           " by user 65534: it names user 0."));
    std::int32_t result = -1;
    EXPECT_FALSE(RestoresDb().GetRestoreStatus(id, result));
    EXPECT_TRUE(std::filesystem::is_empty(root.Posix("locked")));
    EXPECT_EQ(StopService(), 0);
}

// Root's own request waits behind another restore while a member of the
// administrators group, who may write state.dat, points it elsewhere: what
// root announced is what runs, or nothing.
TEST_F(RestoreRequestSystemTest, ARootRequestRewrittenWhileItWaitsIsRefusedWithNothingWritten)
{
    // Larger than a file the service reads whole, so that the stall holds
    // the first restore inside it.
    root.WriteFile("tree/one", std::string(2 << 20, '1'));
    const std::unique_ptr<ServiceClient> client = StartAndBackUp();
    ASSERT_TRUE(client);
    const gid_t group = AdministratorsGroup();
    MakeLockedFolder();
    root.WriteFile("locked/block", "root's own");

    server->Write("data.json", R"({"stall_in": "C:\\tree\\one"})");
    const std::int64_t busy = BuildRestoreRequest({.paths = Tree(), .sourcePrefix = L"C:\\tree\\",
                                                   .targetFolder = L"C:\\busy\\"});
    ASSERT_GT(busy, 0);
    ASSERT_TRUE(client->Send(PipeMessage(PipeMessageCode::RestoreStart, busy)));
    ASSERT_TRUE(server->WaitForOutput("RESTORE STALLED"));

    const std::unique_ptr<PatchInfo> version =
        OpenManifest(wxString(), true)->GetPatchInfo(L"C:\\tree\\docs\\block", 0);
    ASSERT_TRUE(version);
    const std::int64_t id = RestoresDb().RequestRestore(
        {RestoreFile(L"C:\\tree\\docs\\block", L"C:\\mine\\block", version->filesize, false, version->ctime,
                     version->backuptime, version->attribs)},
        wxString(), wxString(), wxString(), 0);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(client->Send(PipeMessage(PipeMessageCode::RestoreStart, id)));
    bool sealed = false;
    for (int waited = 0; waited < 6000 && !(sealed = ReadRestoreAnnouncements().count(id) != 0); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(sealed);

    AsNobody({group}, [&] {
        wxSQLite3Database state;
        state.Open(wxString::FromUTF8(root.Posix("var/lib/vantor/state.dat")));
        EXPECT_EQ(state.ExecuteUpdate(wxString::Format("UPDATE restore_files SET target_path = 'C:\\locked\\block', "
                                                       "overwrite = 1 WHERE restore_id = %lld",
                                                       static_cast<long long>(id))),
                  1);
    });
    server->Write("data.json", "{}");
    ASSERT_TRUE(client->Send(PipeMessage(PipeMessageCode::RestoreStop)));
    std::int32_t result = -1;
    for (int waited = 0; waited < 6000 && !RestoresDb().GetRestoreStatus(id, result); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(result, ResultCode::RestoreIdentityFailed);
    EXPECT_EQ(root.ReadFile("locked/block"), "root's own");
    EXPECT_FALSE(std::filesystem::exists(root.Posix("mine")));
    EXPECT_NE(Log().find("Refused restore request " + std::to_string(id) +
                         ": its files changed after it was announced."),
              std::string::npos);
    EXPECT_EQ(StopService(), 0);
}

TEST_F(RestoreRequestSystemTest, ARequestNobodyAnnouncedIsRefusedAtServiceStart)
{
    const std::int64_t id = RestoresDb().RequestRestore(
        {RestoreFile(L"C:\\tree\\one", L"C:\\out\\one", 1, false, 0, 1700000000, 0x20)}, wxString(), wxString(),
        wxString(), 0);
    ASSERT_GT(id, 0);
    StartService();
    std::int32_t result = -1;
    for (int waited = 0; waited < 6000 && !RestoresDb().GetRestoreStatus(id, result); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(result, ResultCode::RestoreIdentityFailed);
    EXPECT_NE(Log().find("Refused restore request " + std::to_string(id) + ": no client announced it."),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(root.Posix("out")));
    EXPECT_EQ(StopService(), 0);
}

} // namespace
