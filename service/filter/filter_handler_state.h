// The filter handler's process-wide state: what the handler's thread, the
// backup run, file preparation and the control handler's standby pass
// share around passes over the filter log.
//
// The backup run's pass request: it resets pass-done, hands its manifest
// over (RequestFilterPass), and waits for pass-done, after which the pass
// result is valid. While a file-state recovery runs, recovery-running is
// set and recovery-done reset; every pass, failed or not, ends with
// pass-done set, so a waiting run always goes on.
//
// Thread-safety: every member is safe from any thread as noted.
#pragma once

#include "service/filter/sync_event.h"
#include "stores/manifest/sqlite_manifest.h"

#include <atomic>
#include <cstdint>
#include <mutex>

struct FilterHandlerState {
    // Auto reset: one pass on the handler's thread per request.
    SyncEvent requestEvent{false, false};
    SyncEvent recoveryRunning{true, false};
    SyncEvent passDone{true, true};
    SyncEvent recoveryDone{true, true};
    // The result of the last pass; 0 while a pass runs.
    std::atomic<std::int32_t> passResult{0};

    // The driver's version, read when the handler starts, and whether the
    // logged paths need their case fixed (filter_handler.h).
    std::atomic<std::int64_t> driverVersion{0};
    std::atomic<bool> caseFix{true};

    // One pass at a time. The handler's thread only tries it; the backup
    // run holds it for most of its run, and its own passes and those of
    // file preparation run under it without taking it.
    std::mutex filterLogLock;
    // Guarded by filterLogLock.
    std::uint32_t passCount = 0;
    std::uint32_t failedPasses = 0;

    // The manifest the backup run handed over with its request.
    std::mutex requestMutex;
    ManifestPtr requestManifest; // guarded by requestMutex
};

FilterHandlerState& GetFilterHandlerState();

// The backup run's request: resets pass-done, stores a reference to the
// manifest (which may be null) and sets the request event.
void RequestFilterPass(SqliteManifest* manifest);

// Takes the manifest handed over with the request (null when none).
ManifestPtr TakeRequestManifest();
