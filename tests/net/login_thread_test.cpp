// The login threads against the reference server: through the real service
// pipe, and straight onto an addressed queue.
#include "net/login/login.h"
#include "net/login/login_check_limit.h"
#include "net/reply_codes.h"
#include "platform/pipes/named_pipe.h"
#include "runtime/pipe/pipe_name.h"
#include "runtime/pipe/pipe_server_connection.h"
#include "runtime/pipe/pipe_thread.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "stores/changes/changes.h"
#include "stores/changes/filter_log_schema.h"
#include "stores/config/configuration_store.h"
#include "stores/database/database_file.h"
#include "stores/file_states/file_states.h"
#include "stores/manifest/manifest.h"
#include "stores/state/state_database.h"
#include "tests/net/data_reference_server.h"

#include <wx/utils.h>

namespace {

// A service pipe whose dispatcher starts a LoginThread per login message.
class LoginPipeServer : public PipeThread {
public:
    // The queue of PipeThread is destroyed after this destructor body, so closing the sink here
    // makes login threads that still run drop their replies instead of pushing into a queue that
    // is gone.
    ~LoginPipeServer() override { replies->Close(); }

protected:
    // A login message gives a new LoginThread the sink, the id of the connection it came from and
    // the credentials of the client. The dispatcher does not wait for the thread; the id leads the
    // reply back to its connection.
    void CreateConnections() override
    {
        (new PipeServerConnection(this, [this](PipeServerConnection& connection, const PipeMessageBase& message,
                                               const PipeClientCredentials& client) {
            if (message.kind == PipeMessageKind::Login)
                (new LoginThread(static_cast<const LoginPipeMessage&>(message),
                                 PipeReplyAddress{replies, connection.GetId(), client}))
                    ->Run();
        }))->Open();
    }

private:
    // Shared because a LoginThread may outlive this server: each reply address holds the sink,
    // which refers to the queue of the base class.
    const std::shared_ptr<PipeReplySink> replies = std::make_shared<PipeReplySink>(GetAddressedQueue());
};

// Reads whole frames from a blocking client handle.
std::unique_ptr<PipeMessageBase> ReadMessage(HANDLE pipe)
{
    std::uint8_t header[PipeFrameHeaderSize];
    DWORD read = 0;
    if (!ReadPipe(pipe, header, sizeof header, &read, nullptr))
        return nullptr;
    const PipeFrameHeader frame = ReadPipeFrameHeader(header);
    ByteBuffer body;
    if (frame.bodyLength && !ReadPipe(pipe, body.GetWriteBuf(frame.bodyLength), frame.bodyLength, &read, nullptr))
        return nullptr;
    body.UngetWriteBuf(frame.bodyLength);
    return CreatePipeMessage(frame.wireTypeId, body);
}

// Waits for the one message a thread queues.
std::unique_ptr<AddressedMessage> WaitForReply(AddressedQueue& queue)
{
    std::unique_ptr<AddressedMessage> reply;
    // Polls with no time limit of its own, so a thread under test has to queue a reply on every
    // path, failures included.
    while (!(reply = queue.Pop()))
        wxMilliSleep(10);
    return reply;
}

// Runs login threads without a pipe. Login gives each thread a queue of its own, so what it pops
// can only be that thread's reply. The default credentials count as an administrator's, whose
// login takes over the account; tests pass other credentials to get a mere check.
class LoginThreadTest : public ReferenceServerTest {
protected:
    // Runs a LoginThread for client and waits for its one reply.
    std::unique_ptr<LoginResultPipeMessage> Login(const std::string& password, bool fetch,
                                                  PipeClientCredentials client = {})
    {
        AddressedQueue queue;
        (new LoginThread(LoginPipeMessage(L"ann", BytesOf(password), fetch), PipeReplyAddress{std::make_shared<PipeReplySink>(queue), 7, client}))
            ->Run();
        std::unique_ptr<AddressedMessage> reply = WaitForReply(queue);
        EXPECT_EQ(reply->connection, 7u);
        EXPECT_TRUE(queue.IsEmpty());
        // The cast relies on the thread's one reply being a login result. Ownership is released to
        // the new pointer, as reply itself ends with this call.
        return std::unique_ptr<LoginResultPipeMessage>(
            static_cast<LoginResultPipeMessage*>(reply->message.release()));
    }
};

TEST_F(LoginThreadTest, ALoginOverTheServicePipeComesBackWithQuotaUsageAndEncryption)
{
    WriteAccount("\"quota\": 1000, \"used\": 10, \"encryption\": \"0\"");
    auto* pipeServer = new LoginPipeServer();
    ASSERT_EQ(pipeServer->Run(), wxTHREAD_NO_ERROR);
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // The pipe can be opened only once the server thread has created it: 500 tries with 10 ms
    // between them wait about five seconds.
    for (int attempt = 0; attempt < 500 && pipe == INVALID_HANDLE_VALUE; ++attempt) {
        pipe = CreatePipeFileW(GetServicePipeName().wc_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            wxMilliSleep(10);
    }
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    // The first frame on a new connection is a state snapshot. It has to be read before the
    // login's answer, or the next ReadMessage would return it in place of the result.
    std::unique_ptr<PipeMessageBase> snapshot = ReadMessage(pipe);
    ASSERT_TRUE(snapshot && snapshot->kind == PipeMessageKind::State);

    ByteBuffer frame;
    ASSERT_TRUE(LoginPipeMessage(L"ann", BytesOf("secret"), false).Serialize(frame));
    DWORD written = 0;
    ASSERT_TRUE(WritePipe(pipe, frame.GetData(), DWORD(frame.GetDataLen()), &written, nullptr));
    std::unique_ptr<PipeMessageBase> reply = ReadMessage(pipe);
    ASSERT_TRUE(reply && reply->kind == PipeMessageKind::LoginResult);
    const auto& result = static_cast<const LoginResultPipeMessage&>(*reply);
    EXPECT_EQ(result.result, ResultCode::Ok);
    EXPECT_EQ(result.quota, 1000);
    EXPECT_EQ(result.quotaUsed, 10);
    EXPECT_EQ(result.encryptionType, 0);
    CloseHandle(pipe);
    // The loop is told to quit, then Wait joins the thread, and only after that may the object be
    // deleted.
    pipeServer->GetLoop().Quit();
    pipeServer->Wait();
    delete pipeServer;

    EXPECT_EQ(GetUsername(), L"ann");
    const ByteBuffer stored = GetPassword();
    EXPECT_EQ(std::string(static_cast<const char*>(stored.GetData()), stored.GetDataLen()), "secret");
    EXPECT_EQ(GetEncryptionType(), 0);
    // Without the fetch flag: machine information and usage, nothing else.
    EXPECT_EQ(server->Count("REQUEST"), 1);
    EXPECT_EQ(server->Count("LINE"), 2); // protocol_version, user_spaceused
}

TEST_F(LoginThreadTest, AWrongPasswordGivesItsCodeAndForgetsTheStoredOne)
{
    WriteAccount("\"quota\": 1000, \"encryption\": \"0\"");
    SetPassword(L"old");
    const auto reply = Login("wrong", false);
    EXPECT_EQ(reply->result, ResultCode::InvalidPassword);
    // The stored password is emptied, neither kept as the old one nor replaced by the wrong one,
    // while the user name is stored although the login failed.
    EXPECT_EQ(GetPassword().GetDataLen(), 0u);
    EXPECT_EQ(GetUsername(), L"ann");
}

// A log-in still running when the pipe thread goes (a stop of the
// service): its reply goes to no one, and the queue that is gone is never
// touched.
TEST_F(LoginThreadTest, ALoginThatOutlivesThePipeThreadRepliesToNoOne)
{
    WriteAccount("\"quota\": 1000, \"encryption\": \"0\"");
    auto queue = std::make_unique<AddressedQueue>();
    const auto sink = std::make_shared<PipeReplySink>(*queue);
    (new LoginThread(LoginPipeMessage(L"ann", BytesOf("wrong"), false), PipeReplyAddress{sink, 7, {}}))->Run();
    // The order matters: once closed, the sink no longer reaches for the queue, so the queue can
    // be destroyed while the thread still runs.
    sink->Close();
    queue.reset();
    // The thread lets its reference go as it ends.
    for (int waited = 0; sink.use_count() > 1 && waited < 60000; waited += 10)
        wxMilliSleep(10);
    // A count of one is the test's own reference, so the thread has let go and its attempt to
    // reply lies in the past. The wait above gives up after about a minute.
    EXPECT_EQ(sink.use_count(), 1);

    // The same rule without a thread: the message pushed before Close arrives, the one pushed
    // after it is dropped.
    AddressedQueue kept;
    PipeReplySink closed(kept);
    closed.Push(1, std::make_unique<PipeMessage>(PipeMessageCode::RequestLoginToken));
    closed.Close();
    closed.Push(2, std::make_unique<PipeMessage>(PipeMessageCode::RequestLoginToken));
    const std::unique_ptr<AddressedMessage> delivered = kept.Pop();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->connection, 1u);
    EXPECT_TRUE(kept.IsEmpty());
}

TEST_F(LoginThreadTest, AnEmptyPasswordForTheStoredUserUsesTheStoredPassword)
{
    WriteAccount("\"quota\": -1, \"encryption\": \"1\"");
    SetUsername(L"ann");
    SetPassword(L"secret");
    SetEncryptionType(1);
    // The stored password stands in for the empty one because the name is that of the stored user
    // and the client is an administrator; an ordinary user's check with an empty password is
    // refused.
    const auto reply = Login("", false);
    EXPECT_EQ(reply->result, ResultCode::Ok);
    // No key on this machine: reported, not stored.
    EXPECT_EQ(reply->encryptionType, std::int32_t(0x80000000u));
    EXPECT_EQ(GetEncryptionType(), 1);
    // Quota -1: no usage request.
    EXPECT_EQ(reply->quota, -1);
    EXPECT_EQ(reply->quotaUsed, 0);
    EXPECT_EQ(server->Count("LINE"), 0);
}

TEST_F(LoginThreadTest, WithoutTheAccountsKeyHereEveryFileIsToBeSentAgain)
{
    WriteAccount("\"quota\": -1, \"encryption\": \"1\"");
    ASSERT_TRUE(PrepareStateDb());
    FileStateDb states;
    ASSERT_TRUE(states.SetStatesAndPatchTimes({{L"C:\\a", 1200000000}, {L"C:\\b", 1200000001}}));
    ClearFileIdCache();
    {
        // The block ends the updater before the login runs. Its one entry gives the journal
        // something to lose, without which the zero at the end would prove nothing.
        FilterLogUpdater journal;
        ASSERT_TRUE(journal.AddEntry(journal.GetFileId(L"\\Device\\HarddiskVolume1", L"\\a"), 5, OpWrite, 0, 10));
    }
    const auto reply = Login("secret", false);
    EXPECT_EQ(reply->result, ResultCode::Ok);
    EXPECT_EQ(reply->encryptionType, std::int32_t(0x80000000u));
    EXPECT_EQ(GetEncryptionType(), 1);
    EXPECT_TRUE(states.GetFilesWithState(kFileStateBackedUp).empty());
    EXPECT_EQ(states.GetFilesWithState(kFileStateToSend), (FileNameSet{L"C:\\a", L"C:\\b"}));
    wxSQLite3Database journal;
    OpenChangesDatabase(journal);
    EXPECT_EQ(journal.ExecuteScalar("SELECT (SELECT COUNT(*) FROM files) + (SELECT COUNT(*) FROM ops)"), 0);
}

TEST_F(LoginThreadTest, NotSetOnTheServerKeepsTheLocalType)
{
    WriteAccount("\"quota\": -1, \"encryption\": \"NOT SET\"");
    SetEncryptionType(0);
    const auto reply = Login("secret", false);
    EXPECT_EQ(reply->result, ResultCode::Ok);
    EXPECT_EQ(reply->encryptionType, 0);
    EXPECT_EQ(GetEncryptionType(), 0);
}

TEST_F(LoginThreadTest, AClientThatIsNoAdministratorOnlyChecksTheLogin)
{
    WriteAccount("\"quota\": 2048, \"used\": 1024, \"encryption\": \"1\"");
    SetEncryptionType(0);
    SetUsername(L"someone");
    // These ids belong to no administrator. Such a client gets the result, quota and usage, but
    // the stored account stays as it was, even though the fetch flag is set below.
    PipeClientCredentials stranger;
    stranger.userId = 54321;
    stranger.groupId = 54321;
    const auto reply = Login("secret", true, stranger);
    EXPECT_EQ(reply->result, ResultCode::Ok);
    EXPECT_EQ(reply->quota, 2048);
    EXPECT_EQ(reply->quotaUsed, 1024);
    // The account uses its own key, which this machine does not hold.
    EXPECT_EQ(reply->encryptionType, std::int32_t(0x80000000u));
    // Nothing of the account was taken over, and no configuration fetched.
    EXPECT_EQ(GetUsername(), L"someone");
    EXPECT_EQ(GetEncryptionType(), 0);
    EXPECT_EQ(GetPassword().GetDataLen(), 0u);
    EXPECT_EQ(server->Output().find("get_config"), std::string::npos);
}

TEST_F(LoginThreadTest, AnOrdinaryUsersCheckStandsOnItsOwnPasswordAndIsRationed)
{
    WriteAccount("\"quota\": 2048, \"used\": 1024, \"encryption\": \"0\"");
    SetUsername(L"ann");
    SetPassword(L"secret");
    PipeClientCredentials stranger;
    stranger.userId = 54322;
    stranger.groupId = 54322;
    // The stored password is never lent to a check: nothing is revealed.
    auto reply = Login("", false, stranger);
    EXPECT_EQ(reply->result, ResultCode::InvalidPassword);
    EXPECT_EQ(reply->quota, 0);
    // The empty password is refused before the servers are asked, although the matching name and
    // the right password are both stored.
    EXPECT_EQ(server->Count("REQUEST"), 0);
    EXPECT_NE(LogText().find("Refused a login check of user 54322: no password was given."), std::string::npos);

    // Every guess still gets the servers' answer, so the empty password before did not use up a
    // check; otherwise the last round would give LoginAccessDenied.
    for (int check = 0; check < kLoginChecksPerWindow; ++check)
        EXPECT_EQ(Login("guess", false, stranger)->result, ResultCode::InvalidPassword) << check;
    EXPECT_NE(LogText().find("A login check of user 54322 was refused by the servers"), std::string::npos);
    const int asked = server->Count("REQUEST");
    // Even the right password is refused now: the limit counts checks, not failures, and applies
    // before any request is sent.
    reply = Login("secret", false, stranger);
    EXPECT_EQ(reply->result, LoginAccessDenied);
    EXPECT_EQ(server->Count("REQUEST"), asked) << "the servers are not asked";
    EXPECT_NE(LogText().find("Refused a login check of user 54322: too many checks in a minute."), std::string::npos);
    // Another user has checks of its own; an administrator is not counted.
    stranger.userId = 54323;
    // Only the user id has changed and the group id is the same, so the ration goes by user.
    EXPECT_EQ(Login("secret", false, stranger)->result, ResultCode::Ok);
    EXPECT_EQ(Login("secret", false)->result, ResultCode::Ok);
}

TEST(LoginCheckLimit, ChecksComeBackAsTheWindowMovesOn)
{
    // Times are passed in, so the test moves the window without waiting. The counts are kept
    // between calls, so the user ids here differ from those of the other tests.
    const auto start = std::chrono::steady_clock::now();
    for (int check = 0; check < kLoginChecksPerWindow; ++check)
        EXPECT_TRUE(TakeLoginCheck(7001, start + std::chrono::seconds(check)));
    EXPECT_FALSE(TakeLoginCheck(7001, start + kLoginCheckWindow - std::chrono::seconds(1)));
    EXPECT_TRUE(TakeLoginCheck(7002, start));
    // Check number n was taken n seconds after the start. When the full window has passed, just
    // the one at 0 has left it, which frees a single place: this call takes it, and the next one
    // at the same time is refused.
    EXPECT_TRUE(TakeLoginCheck(7001, start + kLoginCheckWindow));
    EXPECT_FALSE(TakeLoginCheck(7001, start + kLoginCheckWindow));
}

TEST_F(LoginThreadTest, TheConfigurationIsFetchedAndTheSiteRedirectFollowed)
{
    WriteAccount("\"quota\": -1, \"encryption\": \"0\"");
    // Four backslashes in this source are two in the JSON and one in the stored folder.
    server->Write("config.json",
                  "{\"site\": \"eu2\", \"params\": [[\"options.forcefs\", 1, 1], [\"scheduling.x\", 5, 0]],"
                  " \"filesystem\": [{\"state\": 7, \"folder\": \"C:\\\\data\"}]}");
    // A configuration that cannot be applied is the login's failure.
    EXPECT_EQ(Login("secret", true)->result, ResultCode::InvalidConfiguration);
    // The same login failed above without this store; once it exists, the configuration can be
    // applied.
    ConfigurationStore::Create(nullptr, false);
    const auto reply = Login("secret", true);
    EXPECT_EQ(reply->result, ResultCode::Ok);
    EXPECT_EQ(GetSite(), L"eu2");
    EXPECT_NE(LogText().find("Received redirect from site '' to site 'eu2'"), std::string::npos);
    wxSQLite3Database conf;
    conf.Open(GetDatabaseFileName(GetConfigFilePath(0)));
    EXPECT_EQ(conf.ExecuteScalar("SELECT COUNT(*) FROM params"), 2);
    EXPECT_EQ(conf.ExecuteScalar("SELECT state FROM filesystem WHERE folder='C:\\data'"), 7);
}

TEST_F(LoginThreadTest, TheFirstManifestFollowsTheConfigurationAndItsFailureIsOnlyLogged)
{
    WriteAccount("\"quota\": -1, \"encryption\": \"0\"");
    server->Write("config.json", "{\"raw_body\": \"\"}");
    server->Write(MachineRecordOf(QualifyUsername(L"ann"), GetMachineId()), R"({"files": {"C:\\docs\\a.txt":
        [[1000, 900, 800, 12, -1, "0123456789abcdef0123456789abcdef01234567", 12, 32]]},
        "user": {}, "hash": "1111111111111111111111111111111111111111", "last_backup": 1000})");
    const struct {
        const char* what;
        const char* data;
        bool imported;
    } cases[] = {
        {"refused", R"({"refuse": {"manifest2": "error:10 over quota"}})", false},
        {"served", "{}", true},
    };
    // The refused row has to come first: the served one leaves its manifest in place, and a
    // refusal after it would still find that hash and file.
    for (const auto& test : cases) {
        server->Write("data.json", test.data);
        // Both rows expect Ok: a manifest that the servers refuse does not fail the login and
        // shows only in the log, which is checked after the loop.
        EXPECT_EQ(Login("secret", true)->result, ResultCode::Ok) << test.what;
        const ManifestPtr manifest = OpenManifest(wxString(), true);
        ASSERT_TRUE(manifest->IsOpen()) << test.what;
        EXPECT_EQ(manifest->GetManifestHash() == L"1111111111111111111111111111111111111111", test.imported)
            << test.what;
        EXPECT_EQ(ManifestRows(*manifest).find("C:\\docs\\a.txt|1000|") != std::string::npos, test.imported)
            << test.what;
    }
    EXPECT_NE(LogText().find("Failed to retrieve initial manifest from servers: 0x"), std::string::npos);
}

TEST_F(LoginThreadTest, TheLoginLinkOrTheServersRefusal)
{
    WriteAccount("\"login_href\": \"https://localhost/go\", \"status\": {}");
    // The thread below is given nothing but a reply address, so the user and password for its
    // request come from what is stored here.
    SetUsername(L"ann");
    SetPassword(L"secret");
    const struct {
        std::string account;
        std::int32_t result;
        const char* link;
    } cases[] = {
        {"\"login_href\": \"https://localhost/go\"", ResultCode::Ok, "https://localhost/go"},
        {"\"status\": {\"get_login_href\": 503}", ResultCode::ServiceUnavailable, ""},
    };
    for (const auto& test : cases) {
        // The account is rewritten for each row. A link comes back with Ok, while the status 503
        // for get_login_href becomes ServiceUnavailable with an empty text.
        WriteAccount(test.account);
        AddressedQueue queue;
        (new RequestLoginTokenThread(PipeReplyAddress{std::make_shared<PipeReplySink>(queue), 3, {}}))->Run();
        const std::unique_ptr<AddressedMessage> reply = WaitForReply(queue);
        const auto& token = static_cast<const LoginTokenResultPipeMessage&>(*reply->message);
        EXPECT_EQ(token.result, test.result);
        EXPECT_EQ(token.text, wxString::FromUTF8(test.link));
    }
}

} // namespace
