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
// The always-excluded list is built again every hour of passes.
constexpr std::uint32_t kPassesPerListRebuild = 360;
constexpr std::uint32_t kFailedPassesBeforeScheduling = 9;

std::atomic<FilterHandler*> runningHandler{nullptr};

// Recovers on the pass's thread; a backup run waiting for the pass waits
// for the recovery instead. blindTimestamp -1 recovers every file.
void RecoverFileStates(SqliteManifest* manifest, std::int64_t blindTimestamp)
{
    FilterHandlerState& state = GetFilterHandlerState();
    state.recoveryDone.Reset();
    state.recoveryRunning.Set();
    state.passDone.Set();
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
    InitFilterDriverVersion();
    FilterHandlerState& state = GetFilterHandlerState();
    while (!stopRequested && !TestDestroy()) {
        if (state.requestEvent.Wait(kPassInterval)) {
            if (stopRequested)
                break;
            ManifestPtr manifest = TakeRequestManifest();
            ProcessFilterLog(true, manifest.get());
        } else if (state.filterLogLock.try_lock()) {
            // Skipped while a backup run holds the lock.
            ProcessFilterLog(false, nullptr);
            state.filterLogLock.unlock();
        }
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
    state.passResult = FilterPassResult::Processed;
    state.passDone.Reset();
    std::unique_lock lock(state.filterLogLock, std::defer_lock);
    if (takeLock)
        lock.lock();

    if (++state.passCount % kPassesPerListRebuild == 0)
        GetAlwaysExcludedCache().Get(true, false);

    std::int64_t blindTimestamp = -1;
    const std::int32_t result = RotateAndParseFilterLog(blindTimestamp);
    state.passResult = result;

    if (result != FilterPassResult::Processed) {
        ++state.failedPasses;
        if (GetRecoverFileStates()) {
            state.passDone.Set();
        } else if (result == FilterPassResult::DeviceMissing || state.failedPasses > kFailedPassesBeforeScheduling) {
            LogWarning("Filter log rotate failed (%08x), scheduling file state recovery", std::uint32_t(result));
            SetRecoverFileStates(true);
            state.passDone.Set();
        } else {
            if (blindTimestamp == -1)
                LogError("Filter log rotate failed (0x%08x), performing recovery steps.", std::uint32_t(result));
            else
                LogError("Filter went blind, performing recovery steps.");
            RecoverFileStates(manifest, blindTimestamp);
        }
    } else {
        if (state.caseFix && state.driverVersion >= kFilterCaseFixedVersion) {
            state.caseFix = false;
            ClearFixFilterCase();
        }
        if (GetRecoverFileStates())
            RecoverFileStates(manifest, -1);
        else
            state.passDone.Set();
        state.failedPasses = 0;
    }
    RefreshVolumeMap();
    return result;
}
