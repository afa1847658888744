/*
 * Brings the local manifest in line with the servers' copy at the start of its use. The local
 * manifest is opened and its hash compared with the server's; when they differ, or there is no
 * local hash to compare, the servers' manifest is requested into the open one. Both requests go
 * through one RequestRetry, which turns a stop request into CancelCode::User. Time and waiting
 * come from the ManifestSyncClock passed in.
 */
#include "service/backup/manifest_sync.h"

#include "net/reply_codes.h"
#include "platform/files/files.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/threads/stop_utils.h"
#include "service/backup/run_events.h"
#include "service/backup/shell_folders.h"
#include "stores/database/sqlite_extensions.h"
#include "stores/manifest/manifest_files.h"

#include <algorithm>

namespace {

constexpr int kManifestFileIndex = 8;
// What the server hash holds before any reply: the SHA-1 of empty input.
constexpr wchar_t kHashBeforeReply[] = L"da39a3ee5e6b4b0d3255bfef95601890afd80709";
// The servers hold no manifest for this machine: not an error.
constexpr std::int32_t kNoManifestOnServers = 7;
// Added after each request, so the limits below count in fives: a connect limit of 10 allows one
// retry, as the second failure brings the counter to 10.
constexpr int kAttemptStep = 5;
constexpr int kConnectAttemptLimit = 10;
constexpr unsigned long kConnectRetryWaitMs = 5000;
// Busy replies are retried while the counter is at most 325, which is 65 retries; the 66th busy
// reply is returned.
constexpr int kBusyAttemptLimit = 330;
// The busy wait equals the counter, 5, 10, 15 and so on, and stays at 60 from the twelfth request.
constexpr int kLongestBusyWaitMs = 60;

// The retry rule of both requests. The attempt counter is shared, so a
// download after a retried hash request has fewer attempts left.
class RequestRetry {
public:
    explicit RequestRetry(const ManifestSyncClock& clock) : clock(clock) {}

    // The request's last result; -9 when the thread was asked to stop,
    // after a request or during a wait.
    template <typename Request>
    std::int32_t Run(Request request)
    {
        for (;;) {
            const std::int32_t result = request();
            attempts += kAttemptStep;
            // Checked before the result is looked at: a request that succeeded still counts as
            // cancelled once a stop was asked for.
            if (IsStopRequested() || result == CancelCode::User)
                return CancelCode::User;
            unsigned long wait = 0;
            if (result == ResultCode::ConnectFailed && attempts < kConnectAttemptLimit)
                wait = kConnectRetryWaitMs;
            else if (IsBusy(result) && attempts < kBusyAttemptLimit)
                wait = std::min(attempts, kLongestBusyWaitMs);
            else
                return result;
            if (!clock.wait(wait))
                return CancelCode::User;
        }
    }

private:
    // Held by reference, so the clock must outlive the retry.
    const ManifestSyncClock& clock;
    // Not reset between calls of Run: after one failed connect and a good hash reply it stands at
    // 10, and a download that then fails to connect is not retried.
    int attempts = 0;
};

// Keeps a copy of the manifest about to be replaced, when asked to.
void SaveOldManifest(SqliteManifest& manifest, const ManifestSyncClock& clock)
{
    if (!GetSaveOldMans())
        return;
    const wxString name = GetDataFilePath(kManifestFileIndex) + L"." + clock.now().Format(L"%Y%m%d_%H%M%S");
    LogMessage("Saving current manifest to %s.", name);
    // A failed copy is only logged; the synchronization goes on without it.
    try {
        CopyDatabaseToNewFile(manifest.GetDatabase(), name);
    } catch (const wxSQLite3Exception& error) {
        LogError("Unable to save off old man. (%d: %s)", error.GetErrorCode(), error.GetMessage());
    }
}

} // namespace

ManifestSyncClock SystemManifestSyncClock()
{
    return {SleepUnlessStopped, [] { return wxDateTime::Now(); }};
}

// A missing manifest on the servers counts as success, with the local one kept open for use. The
// function sets downloaded only to true, so the caller must initialize it.
std::int32_t SynchronizeManifest(ServerConnection& server, ManifestPtr& manifest, bool& downloaded,
                                 StatusQueue* statusQueue, const ManifestSyncClock& clock)
{
    manifest.reset();
    // Looked up before the open, after which the file's presence would no longer tell whether it
    // was there already.
    const bool created = GetFileAttributesW(GetCurrentManifestPath().wc_str()) == INVALID_FILE_ATTRIBUTES;
    manifest = OpenManifest(wxString(), false);
    if (!manifest || !manifest->IsOpen()) {
        manifest.reset();
        LogError("Unable to get local manifest.");
        return ResultCode::ManifestNotLoaded;
    }

    const wxString userName = GetQualifiedUsername();
    const wxString machineId = GetMachineId();
    const ByteBuffer password = GetPassword();
    RequestRetry retry(clock);
    // Taken before a reply can clear the manifest; the comparison and the log use this value.
    const wxString ourHash = manifest->GetManifestHash();
    wxString serverHash = kHashBeforeReply;
    std::int32_t result = ResultCode::Ok;
    bool current = false;
    if (!created && !ourHash.empty()) {
        result = retry.Run([&] { return server.GetManifestHash(userName, machineId, serverHash, password); });
        if (result == CancelCode::User) {
            manifest.reset();
            return result;
        }
        if (result == kNoManifestOnServers)
            manifest->Clear();
        else if (result != ResultCode::Ok)
            return result;
        current = serverHash == ourHash;
        if (!current)
            LogInfo("manifest out of sync.\r\nserver hash: %s\r\nour hash: %s", serverHash, ourHash);
    }

    if (!current) {
        // Also set when the servers hold no manifest and nothing is fetched.
        downloaded = true;
        // When the hash request was skipped, result is still Ok and the download goes ahead.
        if (result != kNoManifestOnServers) {
            LogMessage("Retrieving manifest from servers...");
            // Must precede the request, which is handed this same manifest to fill.
            SaveOldManifest(*manifest, clock);
            SelectFreeManifestNumber();
            result = retry.Run(
                [&] { return server.GetManifest(userName, password, machineId, *manifest, statusQueue); });
            if (result == CancelCode::User) {
                manifest.reset();
                return result;
            }
            if (result != ResultCode::Ok) {
                // Ends the download stage the request announced.
                PushRunEvent(statusQueue, PipeMessageCode::BackupSyncing);
                // The download may be the first to learn that the servers hold none; that falls
                // through to the warning below.
                if (result != kNoManifestOnServers) {
                    LogError("Servers replied %d to retrieve manifest.", result);
                    manifest.reset();
                    return result;
                }
            }
        }
        if (result == kNoManifestOnServers)
            LogWarning("Servers replied no manifest, creating one.");
        LogInfo("New manifest hash: %s", manifest->GetManifestHash());
    }
    // Reached with a matching manifest too, not just after a download.
    StoreShellFolders(*manifest);
    return ResultCode::Ok;
}
