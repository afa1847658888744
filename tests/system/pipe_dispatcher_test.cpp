// The service's pipe dispatcher as its clients meet it: what an ordinary
// user (nobody) may not do is refused, logged with the user's id and
// changes nothing; an administrator's requests act; the bandwidth test runs
// through the service against the reference server.
#include "runtime/settings/option_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/settings/user_key.h"
#include "tests/support/wait_until.h"
#include "tests/system/service_fixture.h"

#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace {

constexpr gid_t kSudo = 27;

// Every file below folder with its contents.
std::map<std::string, std::string> FilesBelow(const TestRoot& root, const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Posix(folder))) {
        if (entry.is_regular_file())
            files[entry.path().string()] = root.ReadFile(entry.path().string().substr(root.Path().size() + 1));
    }
    return files;
}

ByteBuffer Bytes(const std::string& text)
{
    ByteBuffer buffer;
    buffer.AppendData(text.data(), text.size());
    return buffer;
}

// The requests only an administrator may make, in the order sent.
std::vector<std::unique_ptr<PipeMessageBase>> AdministratorRequests()
{
    std::vector<std::unique_ptr<PipeMessageBase>> requests;
    requests.push_back(std::make_unique<EncryptionPipeMessage>(1, Bytes("a key of the user")));
    requests.push_back(std::make_unique<SetProxyAuthInfoPipeMessage>(L"proxy secret"));
    requests.push_back(std::make_unique<SetNetworkSharePasswordPipeMessage>(L"\\\\server\\share", L"share secret"));
    requests.push_back(std::make_unique<PipeMessage>(PipeMessageCode::SetQuibFactor, std::int64_t(40)));
    requests.push_back(std::make_unique<PipeMessage>(PipeMessageCode::SetBandwidth, std::int64_t(123456)));
    requests.push_back(std::make_unique<PipeMessage>(PipeMessageCode::ExtractUserKey, wxString(L"C:\\export\\key")));
    requests.push_back(std::make_unique<PipeMessage>(PipeMessageCode::VssScan));
    requests.push_back(std::make_unique<PipeMessage>(PipeMessageCode::VssRestoreStart, std::int64_t(1)));
    requests.push_back(std::make_unique<PipeMessage>(PipeMessageCode::VssRestoreStop));
    requests.push_back(std::make_unique<PipeMessage>(PipeMessageCode::GrabIeProxySettings));
    requests.push_back(std::make_unique<PipeMessage>(PipeMessageCode::RequestLoginToken));
    return requests;
}

class PipeDispatcherTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // No VSS file list is built in the background while settings are compared.
        SetOption(L"openfile", 0);
        root.WriteFile("export/.keep", "");
        chmod(root.Posix("export").c_str(), 0777);
    }
};

TEST_F(PipeDispatcherTest, AnOrdinaryUserIsRefusedWhatOnlyAnAdministratorMayDo)
{
    StartService();
    const std::unique_ptr<ServiceClient> nobody = Connect(kNobody, kNoGroup);
    ASSERT_TRUE(nobody);
    const auto registryBefore = FilesBelow(root, "var/lib/windows/registry");

    for (const auto& request : AdministratorRequests())
        nobody->Send(*request);
    // The one refusal with a reply.
    std::unique_ptr<PipeMessageBase> reply;
    while ((reply = nobody->Read()) && reply->kind != PipeMessageKind::LoginTokenResult) {
    }
    ASSERT_TRUE(reply);
    EXPECT_EQ(static_cast<const LoginTokenResultPipeMessage&>(*reply).result, std::int32_t(0x80070005u));

    EXPECT_EQ(LogCount("from user 65534"), AdministratorRequests().size());
    EXPECT_EQ(FilesBelow(root, "var/lib/windows/registry"), registryBefore);
    EXPECT_FALSE(std::filesystem::exists(root.Posix("export/key")));

    // Starting and stopping are everyone's.
    nobody->Send(PipeMessage(PipeMessageCode::BackupStart));
    EXPECT_TRUE(WaitForLog("Starting backup: 1"));
    // The first stop only asks: the run ends (waiting for the
    // change-tracking daemon here) with the user's code, and a stop after
    // its end finds the agent idle.
    nobody->Send(PipeMessage(PipeMessageCode::BackupStop));
    EXPECT_TRUE(WaitForLog("Finished backup with code: 0xfffffff7"));
    // The agent releases its lock just after that line: stops until one
    // finds it idle, each answered before the next.
    size_t stops = 1;
    EXPECT_TRUE(WaitUntil([&] {
        nobody->Send(PipeMessage(PipeMessageCode::BackupStop));
        ++stops;
        EXPECT_TRUE(WaitUntil([&] { return LogCount("asked to stop the backup.") == stops; }));
        return Log().find("Attempted to stop backup while not running") != std::string::npos;
    }));
    EXPECT_NE(Log().find("User 65534 asked to stop the backup."), std::string::npos);
    // The service made the user's folder of protected keys, as only it may.
    struct stat folder {};
    ASSERT_EQ(stat(root.Posix("var/lib/windows/protect/users/65534").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_uid, kNobody);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    EXPECT_EQ(StopService(), 0);
}

TEST_F(PipeDispatcherTest, AnAdministratorsRequestsAct)
{
    SetEncryptionType(2);
    StartService();
    // nobody, holding the administrators group.
    const std::unique_ptr<ServiceClient> administrator = Connect(kNobody, kNoGroup, {kSudo});
    ASSERT_TRUE(administrator);
    // A link where the key is to go is replaced, never followed.
    root.WriteFile("victim", "keep");
    std::filesystem::create_symlink(root.Posix("victim"), root.Posix("export/key"));

    for (const auto& request : AdministratorRequests())
        administrator->Send(*request);
    std::unique_ptr<PipeMessageBase> reply;
    while ((reply = administrator->Read()) && reply->kind != PipeMessageKind::LoginTokenResult) {
    }
    ASSERT_TRUE(reply);
    EXPECT_NE(static_cast<const LoginTokenResultPipeMessage&>(*reply).result, std::int32_t(0x80070005u));
    administrator->Send(LoginPipeMessage(L"ann", Bytes("secret"), false));
    while ((reply = administrator->Read()) && reply->kind != PipeMessageKind::LoginResult) {
    }
    ASSERT_TRUE(reply);
    // The VSS restore ran for the administrator: no such request.
    EXPECT_TRUE(WaitForLog("Invalid vssRestoreId: 1"));

    EXPECT_EQ(GetEncryptionType(), 1);
    ByteBuffer key;
    ASSERT_TRUE(GetUserKey(nullptr, &key));
    EXPECT_EQ(GetProxyPassword(), L"proxy secret");
    EXPECT_EQ(GetQuibFactor(), 40);
    EXPECT_EQ(GetBandwidth(), 123456);

    struct stat exported;
    ASSERT_EQ(lstat(root.Posix("export/key").c_str(), &exported), 0);
    EXPECT_TRUE(S_ISREG(exported.st_mode));
    EXPECT_EQ(exported.st_mode & 07777, 0600u);
    EXPECT_EQ(exported.st_uid, kNobody);
    EXPECT_EQ(root.ReadFile("export/key"), std::string(static_cast<const char*>(key.GetData()), key.GetDataLen()));
    EXPECT_EQ(root.ReadFile("victim"), "keep");
    EXPECT_EQ(StopService(), 0);
}

TEST_F(PipeDispatcherTest, TheBandwidthTestRunsThroughTheServiceAgainstTheReferenceServer)
{
    InstallClientCredentials(root);
    const ReferenceServer server(root);
    StartService();
    const std::unique_ptr<ServiceClient> client = Connect();
    ASSERT_TRUE(client);
    client->Send(PipeMessage(PipeMessageCode::BandwidthTestStart));

    const std::unique_ptr<PipeMessage> start = client->ReadEvent(PipeMessageCode::BandwidthTestStart);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->value64, 1048576);
    // Every client gets every event: the network monitor's first report, for
    // one, may come between the test's own on a loaded machine.
    std::int64_t sent = 0;
    std::unique_ptr<PipeMessageBase> event;
    while ((event = client->Read())) {
        if (event->kind != PipeMessageKind::Plain)
            continue;
        const PipeMessage& plain = static_cast<const PipeMessage&>(*event);
        if (plain.code == PipeMessageCode::BandwidthTestStop)
            break;
        if (plain.code == PipeMessageCode::BandwidthTestProgress)
            sent += plain.value64;
    }
    ASSERT_TRUE(event) << "no end of the test";
    EXPECT_EQ(static_cast<const PipeMessage&>(*event).value, 0);
    EXPECT_EQ(sent, 1048576);
    EXPECT_TRUE(server.WaitForOutput("BODY 1 1048576"));
    EXPECT_EQ(StopService(), 0);
}

} // namespace
