// A configuration reply that requires a client update: the run ends with
// 15 before reading any file, records the required version, and the
// service fetches the update with its signed manifest over TLS into the
// update folder and offers it to the pipe clients, but only what the
// publisher signed: a newer version, the version the servers name, the
// file the manifest's digest names, and the command's arguments the
// manifest's. The service runs from a copy beside a key the test made.
// The run's first and last log lines carry the network monitor's flags.
#include "runtime/text/sha1_hex.h"
#include "tests/support/update_publisher.h"
#include "tests/system/backup_service_fixture.h"
#include "tests/system/backup_start.h"

#include <algorithm>
#include <regex>
#include <sys/stat.h>

namespace {

const std::string Body = "#!/bin/sh\necho the next client\n";
const std::string Name = "vantor-setup.sh";
const std::string Version = "9.8.7.6";

class BackupUpdateTest : public BackupServiceTest {
protected:
    void SetUp() override
    {
        BackupServiceTest::SetUp();
        const std::string programs =
            CopyProgramsForAnotherUser(root.Posix("programs"), {"vantorbackup", "libbackup.so", "oem.dll",
                                                                "proxy_script_host"});
        serviceProgram = programs + "/vantorbackup";
        publisher = std::make_unique<UpdatePublisher>(root.Posix("publisher"), programs + "/update-key.pem");
        other = std::make_unique<UpdatePublisher>(root.Posix("other"), root.Posix("other-key.pem"));
    }

    // The servers' offer: the update at their path Name, its manifest and
    // signature, and the configuration reply's update headers.
    void Offer(const std::string& body, const std::string& manifest, const std::string& signature,
               const std::string& version = Version, const std::string& command = "\\\"%1\\\" /quiet",
               const std::string& urlName = Name) const
    {
        server->Write("updates/" + Name, body);
        server->Write("updates/" + Name + ".manifest", manifest);
        server->Write("updates/" + Name + ".manifest.sig", signature);
        server->Write("config.json", "{\"update_required\": \"1\", \"latest_client_version\": \"" + version +
                                         "\", \"update_url\": \"https://localhost:" + std::to_string(server->Port()) +
                                         "/updates/" + urlName + "\", \"update_command\": \"" + command +
                                         "\", \"update_hash\": \"" +
                                         ComputeSha1HexOfText(wxString::FromUTF8(Body)).utf8_string() + "\"}");
    }
    void OfferSigned(const std::string& manifest, const std::string& version = Version,
                     const std::string& command = "\\\"%1\\\" /quiet", const std::string& urlName = Name) const
    {
        Offer(Body, manifest, publisher->Sign(manifest), version, command, urlName);
    }

    // Starts a run once the last one is over; the update offers read
    // before its start, which the last run made.
    std::vector<std::string> StartAndReadLastOffers()
    {
        StartBackupWhenIdle(*client, [this] { return Log(); });
        std::vector<std::string> offers;
        while (std::unique_ptr<PipeMessageBase> message = client->Read()) {
            if (message->kind == PipeMessageKind::Update)
                offers.push_back(static_cast<const UpdatePipeMessage&>(*message).text.utf8_string());
            if (message->kind == PipeMessageKind::Plain &&
                static_cast<const PipeMessage&>(*message).code == PipeMessageCode::BackupStart)
                break;
        }
        return offers;
    }

    std::unique_ptr<UpdatePublisher> publisher;
    std::unique_ptr<UpdatePublisher> other;
};

TEST_F(BackupUpdateTest, OnlyTheSignedReleaseWithItsOwnArgumentsIsOffered)
{
    const std::string manifest = UpdatePublisher::Manifest(Name, Version, Body);
    const struct {
        const char* what;
        std::function<void()> offer;
        const char* refusal;
    } refused[] = {
        {"no manifest",
         [&] {
             server->Write("updates/bare.sh", Body);
             OfferSigned(manifest, Version, "\\\"%1\\\" /quiet", "bare.sh");
         },
         "Unable to download the manifest of update"},
        {"signed by another key", [&] { Offer(Body, manifest, other->Sign(manifest)); },
         "the manifest's signature does not verify"},
        {"an older signed release",
         [&] { OfferSigned(UpdatePublisher::Manifest(Name, "1.0.0.0", Body), "1.0.0.0"); },
         "version 1.0.0.0 is not newer than the installed 1.0.0.1"},
        {"a signed release offered as a newer one",
         [&] { OfferSigned(UpdatePublisher::Manifest(Name, "9.8.7.5", Body)); },
         "the servers name version 9.8.7.6, its manifest 9.8.7.5"},
        {"the signature of another file",
         [&] { OfferSigned(UpdatePublisher::Manifest(Name, Version, "another program")); },
         "Downloaded update is not the one its manifest names"},
        {"a manifest for another name",
         [&] { OfferSigned(UpdatePublisher::Manifest("other.sh", Version, Body)); }, "its manifest is for other.sh"},
        {"arguments of the servers' own", [&] { OfferSigned(manifest, Version, "\\\"%1\\\" /quiet /evil"); },
         "its arguments are not the signed ones"},
        {"arguments dropped", [&] { OfferSigned(manifest, Version, "\\\"%1\\\""); },
         "its arguments are not the signed ones"},
    };
    ASSERT_NO_FATAL_FAILURE(StartAll());
    for (const auto& entry : refused) {
        SCOPED_TRACE(entry.what);
        entry.offer();
        EXPECT_TRUE(StartAndReadLastOffers().empty());
        ASSERT_TRUE(WaitForRunEnd());
        EXPECT_TRUE(WaitForLog(entry.refusal));
    }

    OfferSigned(manifest);
    EXPECT_TRUE(StartAndReadLastOffers().empty());
    ASSERT_TRUE(WaitForRunEnd());
    const std::vector<std::string> offers = StartAndReadLastOffers();
    ASSERT_EQ(offers.size(), 1u);
    const std::regex command("\"(C:\\\\var\\\\lib\\\\vantor-updates\\\\vantor-update-" +
                             ComputeSha256Hex(manifest).utf8_string() + "\\.sh)\" /quiet");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(offers[0], match, command)) << offers[0];
    std::string downloaded = match[1].str().substr(3);
    std::replace(downloaded.begin(), downloaded.end(), '\\', '/');
    EXPECT_EQ(root.ReadFile(downloaded), Body);
    EXPECT_EQ(root.ReadFile(downloaded + ".manifest"), manifest);
    // Read and run by everyone, written by nobody, in a folder that the
    // service alone writes.
    const struct {
        std::string path;
        mode_t mode;
    } modes[] = {{downloaded, 0555},
                 {downloaded + ".manifest", 0444},
                 {downloaded + ".manifest.sig", 0444},
                 {downloaded.substr(0, downloaded.rfind('/')), 0755}};
    struct stat first {};
    for (const auto& entry : modes) {
        struct stat facts {};
        ASSERT_EQ(stat(root.Posix(entry.path).c_str(), &facts), 0) << entry.path;
        EXPECT_EQ(facts.st_mode & 07777, entry.mode) << entry.path;
        EXPECT_EQ(facts.st_uid, 0u) << entry.path;
        if (entry.path == downloaded)
            first = facts;
    }
    // The same offer again keeps the checked file: never written again.
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(StartAndReadLastOffers(), offers);
    struct stat again {};
    ASSERT_EQ(stat(root.Posix(downloaded).c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino);
    EXPECT_EQ(again.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    EXPECT_EQ(LastHistoryRow().first, ResultCode::ClientUpgradeRequired);

    ASSERT_TRUE(WaitForLog("Finished backup with code: 0x0000000f"));
    const std::string log = Log();
    // Kind, proxy type, then connected and internet.
    EXPECT_TRUE(std::regex_search(log, std::regex("Starting backup: 1 -?\\d+ [01] [01]\\s")));
    EXPECT_TRUE(std::regex_search(log, std::regex("Finished backup with code: 0x0000000f -?\\d+ [01] [01]\\s")));
    ASSERT_TRUE(WaitForRunEnd());
    StopService();
    wxRegKey options(GetSettingsRegistryPath() + L"\\options");
    wxString required;
    EXPECT_TRUE(options.QueryValue(L"lastrequiredversion", required));
    const std::int64_t version = (9LL << 48) | (8LL << 32) | (7LL << 16) | 6;
    EXPECT_EQ(required, wxString::Format("%lld", static_cast<long long>(version)));
}

} // namespace
