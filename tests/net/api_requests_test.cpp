// The HTTP API requests against the loopback reference server.
#include "net/api/api.h"
#include "net/reply_codes.h"
#include "runtime/folders/data_files.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/temp/temp_files.h"
#include "runtime/text/sha1_hex.h"
#include "runtime/updates/update_manifest.h"
#include "tests/net/api_reference_server.h"
#include "tests/net/proxy_peers.h"
#include "tests/support/update_publisher.h"

#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Drives the client's HTTP API through a ServerConnection against a server process of the test's
// own, and compares result codes, output values, log text and the requests the server saw. A test
// writes the server's state (account, configuration or update files) before the call that depends
// on it; rewriting that state changes the next reply without a restart. One test skips the network
// and feeds the reply parser directly. The configuration and update fixtures share a base that
// maps drive C: paths to the test root, so files left by the client can be opened or counted.
std::string Sha1Hex(const std::string& data)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    // 40 digits and the terminator. Byte i goes to offset 2 * i with its own null, which the next
    // byte overwrites; byte 19 fills 38 and 39 and leaves the null at 40.
    char hex[41];
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// Base of the request tests: paths of the test machine, a count of temporary files, and one
// machine information request with fixed arguments.
class ApiRequestsTest : public ReferenceServerTest {
protected:
    // The POSIX path of a path on drive C: of the test machine.
    std::string PosixOf(wxString path) const
    {
        // The path is taken by value because it is changed here. C:\tmp\a becomes C:/tmp/a, then
        // Mid(3) drops the drive and slash, and tmp/a is looked up below the test root. A path
        // must therefore start with a drive, a colon and a separator.
        path.Replace(L"\\", L"/");
        return root.Posix(std::string(path.Mid(3).utf8_str()));
    }

    // Files in the private temporary folder.
    long TempFileCount() const
    {
        // Counts the direct entries and does not descend into subfolders. The .keep file of
        // MachineTempFolder lies one level up and is not counted.
        return long(std::distance(std::filesystem::directory_iterator(PosixOf(GetTempDirectory())),
                                  std::filesystem::directory_iterator()));
    }

    // The alias has a space in it so that the request line shows how it is escaped. quota and type
    // are passed on by address, so a caller's starting values stay visible if the call leaves them
    // alone.
    std::int32_t GetInfo(ServerConnection& connection, std::int64_t& quota, std::int32_t& type,
                         const std::string& password = "secret") const
    {
        return connection.MachineGetInfo(L"host one", QualifyUsername(L"ann"), BytesOf(password), L"abc123",
                                         L"sid", L"mac", &quota, &type, wxString());
    }
};

TEST_F(ApiRequestsTest, MachineInformationGivesTypeAndQuotaOrTheRefusal)
{
    // The refusal rows expect quota 0 and type 9, the values set before the call: a failed request
    // must not touch its outputs. In the successful rows "NOT SET" is type 2, "1" is 1 and "0" is
    // 0, and a quota of -1 is handed through as it is.
    const struct {
        const char* what;
        std::string account;
        std::string password;
        std::int32_t result;
        std::int64_t quota;
        std::int32_t type;
    } cases[] = {
        {"not set, no quota", "\"encryption\": \"NOT SET\", \"quota\": -1", "secret", 0, -1, 2},
        {"own key", "\"encryption\": \"1\", \"quota\": 5000", "secret", 0, 5000, 1},
        {"CRLF line ends", "\"encryption\": \"0\", \"quota\": 77, \"line_end\": \"\\r\\n\"", "secret", 0, 77, 0},
        {"wrong password", "", "wrong", ResultCode::InvalidPassword, 0, 9},
        {"refused", "\"refuse\": {\"machine_get_info\": \"DB ERROR\"}", "secret", ResultCode::ServerDbError, 0, 9},
        {"unavailable", "\"status\": {\"machine_get_info\": 503}", "secret", ResultCode::ServiceUnavailable, 0, 9},
        {"other status", "\"status\": {\"machine_get_info\": 404}", "secret", ResultCode::UnknownServerError, 0,
         9},
    };
    // Declared outside the loop on purpose: a connection made for each row would defeat the check
    // below that the first and last requests shared one.
    ServerConnection connection;
    for (const auto& test : cases) {
        WriteAccount(test.account);
        std::int64_t quota = 0;
        std::int32_t type = 9;
        EXPECT_EQ(GetInfo(connection, quota, type, test.password), test.result) << test.what;
        EXPECT_EQ(quota, test.quota) << test.what;
        EXPECT_EQ(type, test.type) << test.what;
    }
    // Every request went over the one kept connection, and the alias and
    // credential reached the server as sent.
    const http_peers::SeenRequest first = server->WaitForRequest(1);
    // The space that ends the searched text closes the request target, so the check also fails if
    // a further parameter follows mac.
    EXPECT_NE(first.head.find("GET /client/machine_get_info?machineid=abc123&alias=host%20one&sid=sid&mac=mac "),
              std::string::npos)
        << first.head;
    EXPECT_NE(first.head.find("X-Multi-DC: 1"), std::string::npos);
    // Requests are numbered from 1, so the row count, 7, names the last one. Its connection
    // matches the first even though a refusal, a 503 and other failures lie between them.
    EXPECT_EQ(server->WaitForRequest(int(std::size(cases))).connection, first.connection);
    EXPECT_NE(LogText().find("Invalid HTTP Response Code 404 for /client/machine_get_info"), std::string::npos);
}

TEST_F(ApiRequestsTest, RepliesSplitIntoSmallPiecesReadTheSame)
{
    WriteAccount("\"encryption\": \"1\", \"quota\": 123456789");
    // Command returns after the server has answered DONE, so splitting is in force before the
    // request is sent.
    server->Command("split 3");
    ServerConnection connection;
    std::int64_t quota = 0;
    std::int32_t type = 0;
    EXPECT_EQ(GetInfo(connection, quota, type), ResultCode::Ok);
    EXPECT_EQ(quota, 123456789);
    EXPECT_EQ(type, 1);
}

// Calls the parser without a request. Both keys are required, an encryption value must be known,
// and a quota must be a number to its end, so 12x is refused. The last row shows that unknown keys
// are skipped, that the order is free and that CRLF line ends are accepted.
TEST_F(ApiRequestsTest, MachineInformationBodiesAreCheckedKeyByKey)
{
    const struct {
        const char* body;
        std::int32_t result;
        const char* logged;
    } cases[] = {
        {"encryption:1", ResultCode::UnknownServerError,
         "machine_get_info did not return either quota or encryption settings."},
        {"encryption:\nquota:1", ResultCode::UnknownServerError, "Encryption type sent, but value is empty"},
        {"encryption:7\nquota:1", ResultCode::UnknownServerError, "Encryption type sent, but value is not recognized"},
        {"encryption:1\nquota:", ResultCode::UnknownServerError, "Quota sent, but value is empty."},
        {"encryption:1\nquota:12x", ResultCode::UnknownServerError, "Invalid quota value: 12x"},
        {"other:x\r\nquota:-1\r\nencryption:NOT SET\r\n", ResultCode::Ok, ""},
    };
    // Lets through informational messages that the wxLOG_Message level would drop. The level is
    // global to the process, so it is put back after the loop; the checks in between are EXPECT,
    // which do not leave the function early.
    wxLog::SetLogLevel(wxLOG_Info);
    for (const auto& test : cases) {
        std::int64_t quota = 0;
        std::int32_t type = 0;
        EXPECT_EQ(ParseMachineInfoBody(wxString::FromUTF8(test.body), quota, type), test.result) << test.body;
        // The log grows over the rows, so each failing row needs a message of its own. The empty
        // text of the last row is found in any log, and that row rests on its result alone.
        EXPECT_NE(LogText().find(test.logged), std::string::npos) << test.body;
    }
    wxLog::SetLogLevel(wxLOG_Message);
}

TEST_F(ApiRequestsTest, EveryRefusalTextOfTheServerGivesItsCode)
{
    // The codes are not one to one with the wording: TOO MANY MACHINES is reported as a failed
    // machine creation, and ADMIN IS PARTNERLESS shares the database error code with DB ERROR in
    // the machine information test.
    const struct {
        const char* text;
        std::int32_t code;
    } refusals[] = {
        {"USER CREATION FAILED", ResultCode::UserCreationFailed},
        {"COULD NOT FIND USER", ResultCode::UserNotFound},
        {"NO EMAIL ADDRESS SENT", ResultCode::MissingField},
        {"COULD NOT FIND MACHINE", ResultCode::MachineNotFound},
        {"CLIENT UPGRADE REQUIRED", ResultCode::ClientUpgradeRequired},
        {"ENCRYPTION ALREADY SET", ResultCode::EncryptionAlreadySet},
        {"INVALID EMAIL ADDRESS", ResultCode::InvalidEmailAddress},
        {"REFERRAL DUPLICATE MACHINE ID", ResultCode::DuplicateMachineId},
        {"TOO MANY MACHINES", ResultCode::MachineCreationFailed},
        {"ADMIN IS PARTNERLESS", ResultCode::ServerDbError},
        {"MACHINE TRANSFER FAILED", ResultCode::MachineTransferFailed},
        {"INVALID TREE POSITION", ResultCode::InvalidTreePosition},
        {"UNRECOGNIZED DOMAIN", ResultCode::UnrecognizedDomain},
        {"PASSWORD NOT COMPLEX ENOUGH", ResultCode::PasswordNotComplex},
        {"PASSWORD CHANGE REQUIRED", ResultCode::PasswordChangeRequired},
        {"MISMATCHED KEY", ResultCode::EncryptionKeyMismatch},
    };
    ServerConnection connection;
    for (const auto& refusal : refusals) {
        // The text is pasted into the JSON without escaping, so a new row must not contain quotes
        // or backslashes.
        WriteAccount(std::string("\"refuse\": {\"machine_set_encryption\": \"") + refusal.text + "\"}");
        EXPECT_EQ(connection.MachineSetEncryption(QualifyUsername(L"ann"), BytesOf("secret"), L"m1", 1), refusal.code)
            << refusal.text;
    }
    // Replaces the whole account, which removes the last refusal. The new account has no
    // encryption member, so finding one in the file afterwards proves that the server stored the
    // value of this request.
    WriteAccount();
    EXPECT_EQ(connection.MachineSetEncryption(QualifyUsername(L"ann"), BytesOf("secret"), L"m1", 1), ResultCode::Ok);
    EXPECT_NE(server->Read("accounts.json").find("\"encryption\": \"1\""), std::string::npos);
}

TEST_F(ApiRequestsTest, TheLoginLinkOrWhyNot)
{
    WriteAccount("\"login_href\": \"https://localhost/in?t=1\"");
    ServerConnection connection;
    wxString link;
    EXPECT_EQ(connection.GetLoginHref(QualifyUsername(L"ann"), BytesOf("secret"), link), ResultCode::Ok);
    EXPECT_EQ(link, L"https://localhost/in?t=1");
    // The new account drops the link and makes the server answer 503. The link variable still
    // holds the earlier result, so the result code is what is checked here.
    WriteAccount("\"status\": {\"get_login_href\": 503}");
    EXPECT_EQ(connection.GetLoginHref(QualifyUsername(L"ann"), BytesOf("secret"), link),
              ResultCode::ServiceUnavailable);
}

class ConfigRequestTest : public ApiRequestsTest {
protected:
    // Starting values that a good reply does not give, so that an output left alone can be told
    // from one set to 0.
    struct Reply {
        std::int32_t result = -1;
        wxString path;
        std::int64_t length = -1;
        std::int64_t latestVersion = -1;
        bool updateRequired = false;
        wxString site;
        std::int32_t rootAdministratorId = -1;
    };

    Reply Get(const wxString& checksum = L"")
    {
        Reply reply;
        // The outputs point into the local reply, which has to outlive the GetConfig call. The
        // connection is new for each Get, so nothing is carried over from an earlier one except
        // stored settings.
        ConfigReplyOutputs outputs;
        outputs.filePath = &reply.path;
        outputs.bodyLength = &reply.length;
        outputs.latestClientVersion = &reply.latestVersion;
        outputs.updateRequired = &reply.updateRequired;
        outputs.site = &reply.site;
        outputs.rootAdministratorId = &reply.rootAdministratorId;
        ServerConnection connection;
        reply.result = connection.GetConfig(L"ann", L"m1", checksum, outputs);
        return reply;
    }

    // The first four characters of each request head in order: "GET " with its space, or "HEAD". A
    // HEAD followed by a download reads "HEADGET ". Count synchronizes with the server on each
    // pass, so requests already made are included.
    static std::string Methods(const ReferenceServer& server)
    {
        std::string methods;
        for (int number = 1; number <= server.Count("REQUEST"); ++number)
            methods += server.WaitForRequest(number).head.substr(0, 4);
        return methods;
    }
};

// The closing brace is left off so that a test can add members before it; whoever uses the text
// must append the brace.
const char configJson[] =
    "{\"last_modified\": \"Tue, 15 Nov 2022 08:12:31 GMT\", \"params_checksum\": \"ABC\", \"site\": \"eu\","
    " \"root_admin_id\": 7, \"latest_client_version\": \"1.2.3.4\", \"update_required\": \"1\","
    " \"sets\": [{\"rowid\": 3, \"guid\": \"0a0b0c0d-0000-0000-0000-000000000001\", \"name\": \"Docs\"}],"
    " \"params\": [[\"options.forcefs\", 1, 1]]";

TEST_F(ConfigRequestTest, WithoutAStoredTimeTheConfigurationIsDownloadedAndValidated)
{
    server->Write("config.json", std::string(configJson) + "}");
    const Reply reply = Get();
    ASSERT_EQ(reply.result, ResultCode::Ok) << LogText();
    EXPECT_EQ(Methods(*server), "GET ");
    EXPECT_GT(reply.length, 0);
    ASSERT_FALSE(reply.path.empty());
    EXPECT_TRUE(std::filesystem::exists(PosixOf(reply.path)));
    EXPECT_EQ(reply.latestVersion, std::int64_t(0x0001000200030004));
    EXPECT_TRUE(reply.updateRequired);
    EXPECT_EQ(reply.site, L"eu");
    // The reply starts at -1, so 0 shows that GetConfig sets this output itself even when no HEAD
    // was sent.
    EXPECT_EQ(reply.rootAdministratorId, 0); // sent with HEAD only
    // The header time is GMT. Reading the expected time as UTC keeps the comparison independent of
    // the machine's time zone.
    EXPECT_EQ(GetConfigMTime(), wxDateTime(15, wxDateTime::Nov, 2022, 8, 12, 31).FromTimezone(wxDateTime::UTC));
    const http_peers::SeenRequest request = server->WaitForRequest(1);
    // The user name travels as its SHA-1 in hex, not as text.
    EXPECT_NE(request.head.find("/client/get_config?user=" + Sha1Hex("ann") + "&machineid=m1&codename="),
              std::string::npos)
        << request.head;
}

TEST_F(ConfigRequestTest, HeadDecidesWhetherToDownload)
{
    // HEAD suffices if the checksum matches and Last-Modified is not later than the stored time.
    // "ABC" in the configuration matches "abc" from the caller, so case does not count. A
    // different checksum, or a missing Last-Modified despite an equal checksum, leads to a GET.
    const struct {
        const char* what;
        std::string config;
        const char* checksum;
        const char* methods;
        bool downloaded;
    } cases[] = {
        {"same checksum, not newer", std::string(configJson) + "}", "abc", "HEAD", false},
        {"other checksum", std::string(configJson) + "}", "abd", "HEADGET ", true},
        {"no Last-Modified", "{\"params_checksum\": \"abc\"}", "abc", "HEADGET ", true},
    };
    for (const auto& test : cases) {
        // A new server starts its request numbers at 1 again, so Methods sees this row's requests
        // alone. Its constructor also points the host options at the new port.
        server = std::make_unique<ReferenceServer>(root);
        // Set again for each row because a download stores the time of its configuration. January
        // 2023 is later than the November 2022 of configJson, which makes that one "not newer".
        SetConfigMTime(wxDateTime(1, wxDateTime::Jan, 2023));
        server->Write("config.json", test.config);
        const Reply second = Get(test.checksum);
        EXPECT_EQ(second.result, ResultCode::Ok) << test.what;
        EXPECT_EQ(!second.path.empty(), test.downloaded) << test.what;
        EXPECT_EQ(Methods(*server), test.methods) << test.what;
        if (!test.downloaded) {
            // The id comes from the HEAD reply and is checked where no GET followed.
            EXPECT_EQ(second.rootAdministratorId, 7) << test.what;
        }
    }
}

TEST_F(ConfigRequestTest, ADamagedOrEmptyBody)
{
    server->Write("config.json", "{\"raw_body\": \"this is not a database\"}");
    Reply reply = Get();
    EXPECT_EQ(reply.result, ResultCode::InvalidConfiguration);
    EXPECT_TRUE(reply.path.empty());
    // A refused body must not leave its temporary file behind.
    EXPECT_EQ(TempFileCount(),
              0);
    // An empty body is not damage: the call succeeds with length 0 and still names a file.
    server->Write("config.json", "{\"raw_body\": \"\"}");
    reply = Get();
    EXPECT_EQ(reply.result, ResultCode::Ok);
    EXPECT_EQ(reply.length, 0);
    EXPECT_FALSE(reply.path.empty());
}

TEST_F(ConfigRequestTest, AUtf16ConfigurationIsAValidDownload)
{
    server->Write("config.json", std::string(configJson) + ", \"encoding\": \"UTF-16le\"}");
    const Reply reply = Get();
    EXPECT_EQ(reply.result, ResultCode::Ok) << LogText();
    EXPECT_FALSE(reply.path.empty());
}

class UpdateDownloadTest : public ApiRequestsTest {
protected:
    wxString Url(const std::string& name) const
    {
        return wxString::Format(L"https://localhost:%d/updates/%s", server->Port(), name);
    }
    // The base goes first because it sets up the machine and server that the update tests use. The
    // publisher then gets the key file's POSIX path, the same file that KeyPath names as a drive
    // path.
    void SetUp() override
    {
        ApiRequestsTest::SetUp();
        publisher = std::make_unique<UpdatePublisher>(root.Posix("publisher"), root.Posix("update-key.pem"));
    }
    // The server's update with its signed manifest; the manifest.
    std::string WriteUpdate(const std::string& body) const
    {
        // The manifest is made from this very body and signed as exact bytes, so the three files
        // must be written together. The client asks for the manifest and signature under the
        // update's own URL with the suffixes added.
        const std::string manifest = UpdatePublisher::Manifest("setup.exe", "9.8.7.6", body);
        server->Write("updates/setup.exe", body);
        server->Write("updates/setup.exe.manifest", manifest);
        server->Write("updates/setup.exe.manifest.sig", publisher->Sign(manifest));
        return manifest;
    }
    // An empty path means the update was refused or failed. The parsed manifest is dropped, as the
    // tests look at files, log and requests.
    wxString Download(ServerConnection& connection, const wxString& url, const std::string& hash) const
    {
        UpdateManifest manifest;
        return connection.DownloadUpdate(url, wxString(hash), KeyPath, manifest);
    }

    const wxString KeyPath = L"C:\\update-key.pem";
    std::unique_ptr<UpdatePublisher> publisher;
    long UpdateFileCount() const
    {
        return long(std::distance(std::filesystem::directory_iterator(PosixOf(GetUpdateFolder())),
                                  std::filesystem::directory_iterator()));
    }
};

TEST_F(UpdateDownloadTest, AFileIsKeptOnlyWhenItsDigestIsTheHash)
{
    const std::string body(100000, 'u');
    const std::string manifest = WriteUpdate(body);
    ServerConnection connection;
    const std::string hash = Sha1Hex(body);

    const wxString path = Download(connection, Url("setup.exe"), hash);
    ASSERT_FALSE(path.empty()) << LogText();
    // The file name carries the SHA-256 of the manifest, which ties a kept file to the manifest it
    // came with.
    EXPECT_TRUE(path.EndsWith(L"-update-" + ComputeSha256Hex(manifest) + L".exe"));
    std::ifstream file(PosixOf(path), std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(file), {}) == body);
    std::ifstream kept(PosixOf(path + L".manifest"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), manifest);
    // The complete file is found again without a download: the manifest
    // and its signature only.
    EXPECT_EQ(Download(connection, Url("setup.exe"), hash), path);
    // Three requests for the first download (manifest, signature, file) and two for the second.
    EXPECT_EQ(server->Count("REQUEST"), 5);

    const std::string otherHash = Sha1Hex("something else");
    EXPECT_TRUE(Download(connection, Url("setup.exe"), otherHash).empty());
    EXPECT_NE(LogText().find("Downloaded update does not match its hash"), std::string::npos);
    // Three more, 5 + 3: with another hash the kept file does not serve, so the body is fetched
    // again and then fails the comparison, although its manifest is properly signed.
    EXPECT_EQ(server->Count("REQUEST"), 8);
    // The mismatch and the older download with its manifest are all gone.
    EXPECT_EQ(UpdateFileCount(), 0);
}

TEST_F(UpdateDownloadTest, MalformedHashesAndUrlsAreRefusedBeforeAnyRequest)
{
    WriteUpdate("x");
    ServerConnection connection;
    const std::string hash = Sha1Hex("x");
    EXPECT_TRUE(Download(connection, Url("setup.exe"), "../../etc/passwd").empty());
    // One digit short of the 40 that a SHA-1 has in hex.
    EXPECT_TRUE(Download(connection, Url("setup.exe"), hash.substr(0, 39)).empty());
    // An update comes only over TLS, from a port that exists.
    EXPECT_TRUE(
        Download(connection, wxString::Format(L"http://localhost:%d/updates/setup.exe", server->Port()), hash).empty());
    EXPECT_NE(LogText().find("/updates/setup.exe.manifest is not https: refused"), std::string::npos) << LogText();
    // Just outside the range 1 to 65535 at both ends, and a number too large for 64 bits, which
    // must not wrap round to a usable port.
    for (const wchar_t* port : {L"0", L"65536", L"99999999999999999999"}) {
        EXPECT_TRUE(
            Download(connection, wxString::Format(L"https://localhost:%s/updates/setup.exe", port), hash).empty());
        EXPECT_NE(LogText().find("Invalid port in update URL: " + wxString(port).ToStdString()), std::string::npos);
    }
    // Has to come before the missing file below, whose request does reach the server.
    EXPECT_EQ(server->Count("REQUEST"), 0);
    EXPECT_TRUE(Download(connection, Url("missing.exe"), hash).empty());
    EXPECT_NE(LogText().find("Failed to download update file due to HTTP error: 404"), std::string::npos);
    EXPECT_NE(LogText().find("Unable to download the manifest of update"), std::string::npos);
}

TEST_F(UpdateDownloadTest, ThroughAProxyThatAsksForCredentials)
{
    const auto proxy = proxy_peers::ProxyProcess::Tinyproxy("ann", "secret");
    ASSERT_TRUE(proxy->Running()) << proxy->Output();
    // The default password of UseProxy matches the one the proxy was started with. The options are
    // written before the connection is made.
    UseProxy(proxy->Port());
    const std::string body(100000, 'p');
    WriteUpdate(body);
    ServerConnection connection;
    const wxString path = Download(connection, Url("setup.exe"), Sha1Hex(body));
    ASSERT_FALSE(path.empty()) << LogText() << proxy->Output();
    std::ifstream file(PosixOf(path), std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(file), {}) == body);
    // A direct download would satisfy the checks above as well; this line of the proxy shows that
    // the tunnel was used.
    EXPECT_NE(proxy->Output().find("Established connection to host \"localhost\""), std::string::npos);
}

TEST_F(ApiRequestsTest, HostNamesFromTheOptionsOrBuilt)
{
    ServerConnection connection;
    EXPECT_EQ(connection.GetDataHost(), L"localhost");
    EXPECT_EQ(connection.GetDataPort(), server->Port());
    wxRegKey options(GetSettingsRegistryPath() + L"\\options");
    options.SetValue(L"thost", L"h1:8443");
    options.SetValue(L"bhost", L"");
    SetPartnerId(12);
    SetSite(L"eu");
    // Rereads the options for the existing connection. The data host splits h1:8443 into name and
    // port. With bhost empty the client host is built instead, partner 12 giving the r12 label and
    // the site its eu label, on port 443.
    connection.BuildHostNames();
    EXPECT_EQ(connection.GetDataHost(), L"h1");
    EXPECT_EQ(connection.GetDataPort(), 8443);
    EXPECT_EQ(connection.GetClientHost(), L"r12." + GetProductPrefixText() + L".client.eu.vantorbackup.net");
    EXPECT_EQ(connection.GetClientPort(), 443);
}

} // namespace
