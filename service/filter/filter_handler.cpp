#include "service/filter/filter_handler.h"

#include "runtime/filter/filter_interface.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/state_keys.h"
#include "runtime/system/volume_map.h"
#include "service/filter/file_state_recovery.h"
#include "service/filter/filter_device.h"
#include "service/filter/filter_handler_state.h"
#include "service/filter/filter_log_rotation.h"
#include "stores/selection/always_excluded.h"

#include <atomic>
#include <chrono>

namespace {

constexpr std::chrono::milliseconds kPassInterval{10000};
constexpr std::chrono::milliseconds kPendingRetry{200};
// The always-excluded list is built again every hour of passes.
constexpr std::uint32_t kPassesPerListRebuild = 360;
constexpr std::uint32_t kFailedPassesBeforeScheduling = 9;

std::atomic<FilterHandler*> runningHandler{nullptr};

// Recovers on the pass's thread; a backup run waiting for the pass waits
// for the recovery instead. blindTimestamp -1 recovers every file.
void RecoverFileStates(SqliteManifest* manifest, std::int64_t blindTimestamp, std::uint64_t request,
                       std::int32_t result)
{
    FilterHandlerState& state = GetFilterHandlerState();
    state.recoveryDone.Reset();
    state.recoveryRunning.Set();
    AnswerFilterPasses(request, result);
    if (ManifestPtr recoveryManifest = OpenRecoveryManifest(manifest)) {
        if (blindTimestamp == -1)
            RecoverAllFileStates(*recoveryManifest);
        else
            RecoverFileStatesSince(blindTimestamp, *recoveryManifest);
    }
    SetSetScan(true);
    SetFsScan(true);
    state.recoveryRunning.Reset();
    state.recoveryDone.Set();
}

} // namespace

FilterHandler::FilterHandler() : wxThread(wxTHREAD_JOINABLE)
{
    runningHandler = this;
}

FilterHandler::~FilterHandler()
{
    FilterHandler* self = this;
    runningHandler.compare_exchange_strong(self, nullptr);
}

FilterHandler* GetFilterHandler()
{
    return runningHandler;
}

void FilterHandler::OnDelete()
{
    stopRequested = true;
    GetFilterHandlerState().requestEvent.Set();
}

wxThread::ExitCode FilterHandler::Entry()
{
    SetNameForCurrent("filter handler");
    InitFilterDriverVersion();
    FilterHandlerState& state = GetFilterHandlerState();
    // A request not answered yet because another thread held the lock: it
    // is tried again soon rather than at the next interval, until a pass of
    // any thread answers it.
    std::uint64_t pending = 0;
    while (!stopRequested && !TestDestroy()) {
        const bool requested = state.requestEvent.Wait(pending ? kPendingRetry : kPassInterval);
        if (stopRequested)
            break;
        if (requested)
            pending = LatestFilterPassRequest();
        if (pending && IsFilterPassAnswered(pending))
            pending = 0;
        // Only tried: a backup run holds the lock for most of its run and
        // makes its own passes under it.
        if (!state.filterLogLock.try_lock())
            continue;
        ManifestPtr manifest = pending ? TakeRequestManifest() : ManifestPtr();
        ProcessFilterLog(false, manifest.get());
        state.filterLogLock.unlock();
        pending = 0;
    }
    return nullptr;
}

void InitFilterDriverVersion()
{
    std::int64_t version = GetFilterVersion();
    // A driver that packs minor and major into one word.
    if (version >> 32 == 0) {
        const std::uint32_t low = std::uint32_t(version);
        version = std::int64_t(low >> 16 | (low & 0xFFFFu) << 16);
    }
    FilterHandlerState& state = GetFilterHandlerState();
    state.driverVersion = version;
    state.caseFix = version < kFilterCaseFixedVersion || GetFixFilterCase();
}

std::int32_t ProcessFilterLog(bool takeLock, SqliteManifest* manifest)
{
    FilterHandlerState& state = GetFilterHandlerState();
    std::unique_lock lock(state.filterLogLock, std::defer_lock);
    if (takeLock)
        lock.lock();
    // Taken here, or held by the caller's run.
    state.filterLogLock.AssertHeld();
    // The requests made before the pass reads the log are what it answers.
    const std::uint64_t request = LatestFilterPassRequest();

    if (++state.passCount % kPassesPerListRebuild == 0)
        GetAlwaysExcludedCache().Get(true, false);

    std::int64_t blindTimestamp = -1;
    const std::int32_t result = RotateAndParseFilterLog(blindTimestamp);

    if (result != FilterPassResult::Processed) {
        ++state.failedPasses;
        if (GetRecoverFileStates()) {
            AnswerFilterPasses(request, result);
        } else if (result == FilterPassResult::DeviceMissing || state.failedPasses > kFailedPassesBeforeScheduling) {
            LogWarning("Filter log rotate failed (%08x), scheduling file state recovery", std::uint32_t(result));
            SetRecoverFileStates(true);
            AnswerFilterPasses(request, result);
        } else {
            if (blindTimestamp == -1)
                LogError("Filter log rotate failed (0x%08x), performing recovery steps.", std::uint32_t(result));
            else
                LogError("Filter went blind, performing recovery steps.");
            RecoverFileStates(manifest, blindTimestamp, request, result);
        }
    } else {
        if (state.caseFix && state.driverVersion >= kFilterCaseFixedVersion) {
            state.caseFix = false;
            ClearFixFilterCase();
        }
        if (GetRecoverFileStates())
            RecoverFileStates(manifest, -1, request, result);
        else
            AnswerFilterPasses(request, result);
        state.failedPasses = 0;
    }
    RefreshVolumeMap();
    return result;
}
