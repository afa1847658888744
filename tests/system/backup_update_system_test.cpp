// A configuration reply that requires a client update: the run ends with
// 15 before reading any file, records the required version, fetches the
// update and its signature over TLS into the update folder and offers it
// to the pipe clients with the servers' command text, but only a download
// whose digest is the servers' hash and that has a signature.
// The run's first and last log lines carry the network monitor's flags.
#include "runtime/text/sha1_hex.h"
#include "tests/system/backup_service_fixture.h"
#include "tests/system/backup_start.h"

#include <algorithm>
#include <regex>
#include <sys/stat.h>

namespace {

using BackupUpdateTest = BackupServiceTest;

TEST_F(BackupUpdateTest, ARequiredUpdateIsOfferedOnlyWhenItsDigestIsTheHash)
{
    const std::string body = "the next client";
    server->Write("updates/setup.exe", body);
    ASSERT_NO_FATAL_FAILURE(StartAll());
    const std::int64_t version = (9LL << 48) | (8LL << 32) | (7LL << 16) | 6;
    const auto writeConfig = [this](const wxString& hash) {
        server->Write("config.json", "{\"update_required\": \"1\", \"latest_client_version\": \"9.8.7.6\", "
                                     "\"update_url\": \"https://localhost:" +
                                         std::to_string(server->Port()) +
                                         "/updates/setup.exe\", \"update_command\": \"\\\"%1\\\" /quiet\", "
                                         "\"update_hash\": \"" +
                                         hash.utf8_string() + "\"}");
    };

    // A download that is not the update the servers named is no offer.
    writeConfig(ComputeSha1HexOfText(wxS("another program")));
    EXPECT_EQ(Backup(), ResultCode::ClientUpgradeRequired);
    ASSERT_TRUE(WaitForLog("Downloaded update does not match its hash"));

    // Without a signature to check it by, an update is no offer either.
    const wxString hash = ComputeSha1HexOfText(wxString::FromUTF8(body));
    writeConfig(hash);
    EXPECT_EQ(Backup(), ResultCode::ClientUpgradeRequired);
    ASSERT_TRUE(WaitForLog("Unable to download the signature of update"));

    const std::string signature(64, 's');
    server->Write("updates/setup.exe.sig", signature);
    ASSERT_NO_FATAL_FAILURE(StartBackupWhenIdle(*client, [this] { return Log(); }));
    // The first run's offer would come before the second run's event 0.
    bool secondRunStarted = false;
    std::unique_ptr<PipeMessageBase> offer;
    while (std::unique_ptr<PipeMessageBase> message = client->Read()) {
        if (message->kind == PipeMessageKind::Update) {
            EXPECT_TRUE(secondRunStarted) << "the mismatched download was offered";
            offer = std::move(message);
            break;
        }
        if (message->kind == PipeMessageKind::Plain &&
            static_cast<const PipeMessage&>(*message).code == PipeMessageCode::BackupStart)
            secondRunStarted = true;
    }
    ASSERT_TRUE(offer);
    const auto& update = static_cast<const UpdatePipeMessage&>(*offer);
    EXPECT_EQ(update.version, version);
    EXPECT_TRUE(update.required);
    const std::regex command("\"(C:\\\\.*-updates\\\\[^\\\\]*-update-" + hash.utf8_string() + "\\.exe)\" /quiet");
    std::smatch match;
    const std::string text = update.text.utf8_string();
    ASSERT_TRUE(std::regex_match(text, match, command)) << text;
    std::string downloaded = match[1].str().substr(3);
    std::replace(downloaded.begin(), downloaded.end(), '\\', '/');
    EXPECT_EQ(root.ReadFile(downloaded), body);
    EXPECT_EQ(root.ReadFile(downloaded + ".sig"), signature);
    // Readable by the desktop programs, writable by the service alone.
    struct stat folder {};
    ASSERT_EQ(stat(root.Posix(downloaded.substr(0, downloaded.rfind('/'))).c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 07777, 0755u);
    EXPECT_EQ(LastHistoryRow().first, ResultCode::ClientUpgradeRequired);

    ASSERT_TRUE(WaitForLog("Finished backup with code: 0x0000000f"));
    const std::string log = Log();
    // Kind, proxy type, then connected and internet.
    EXPECT_TRUE(std::regex_search(log, std::regex("Starting backup: 1 -?\\d+ [01] [01]\\s")));
    EXPECT_TRUE(std::regex_search(log, std::regex("Finished backup with code: 0x0000000f -?\\d+ [01] [01]\\s")));
    StopService();
    wxRegKey options(GetSettingsRegistryPath() + L"\\options");
    wxString required;
    EXPECT_TRUE(options.QueryValue(L"lastrequiredversion", required));
    EXPECT_EQ(required, wxString::Format("%lld", static_cast<long long>(version)));
}

} // namespace
