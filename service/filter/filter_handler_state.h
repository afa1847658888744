// The filter handler's process-wide state: what the handler's thread, the
// backup run, file preparation and the control handler's standby pass
// share around passes over the filter log.
//
// The backup run's pass request: it hands its manifest over and gets the
// request's number (RequestFilterPass), then waits until a pass that began
// after the request has answered it (WaitForFilterPass). Every pass takes
// the number of the latest request when it begins and answers up to that
// number with its result when it is done, failed or not, or when a
// file-state recovery begins; so a pass that began before the request
// never answers it, and a waiting run always goes on. While a recovery
// runs, recovery-running is set and recovery-done reset.
//
// Thread-safety: every member is safe from any thread as noted.
#pragma once

#include "runtime/threads/thread_annotations.h"
#include "service/filter/sync_event.h"
#include "stores/manifest/sqlite_manifest.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct FilterHandlerState {
    // Auto reset: one pass on the handler's thread per request.
    SyncEvent requestEvent{false, false};
    SyncEvent recoveryRunning{true, false};
    SyncEvent recoveryDone{true, true};

    // Pass requests and their answers.
    std::mutex passMutex;
    std::condition_variable_any passAnswered;
    std::uint64_t requestedPass GUARDED_BY(passMutex) = 0;
    std::uint64_t answeredPass GUARDED_BY(passMutex) = 0;
    // The result of the pass that answered last.
    std::int32_t passResult GUARDED_BY(passMutex) = 0;

    // The driver's version, read when the handler starts, and whether the
    // logged paths need their case fixed (filter_handler.h).
    std::atomic<std::int64_t> driverVersion{0};
    std::atomic<bool> caseFix{true};

    // One pass at a time. The handler's thread only tries it; the backup
    // run holds it for most of its run, and its own passes and those of
    // file preparation run under it without taking it.
    std::mutex filterLogLock;
    std::uint32_t passCount GUARDED_BY(filterLogLock) = 0;
    std::uint32_t failedPasses GUARDED_BY(filterLogLock) = 0;

    // The manifest the backup run handed over with its request.
    std::mutex requestMutex;
    ManifestPtr requestManifest GUARDED_BY(requestMutex);
};

FilterHandlerState& GetFilterHandlerState();

// The backup run's request: stores a reference to the manifest (which may
// be null) and sets the request event. The request's number.
std::uint64_t RequestFilterPass(SqliteManifest* manifest);

// The number of the latest request, which a pass beginning now answers.
std::uint64_t LatestFilterPassRequest();

// A pass that began when request was the latest is done (or its recovery
// begins) with result.
void AnswerFilterPasses(std::uint64_t request, std::int32_t result);

// Waits until request is answered or the calling thread is asked to stop:
// true with the answering pass's result, false when stopped.
bool WaitForFilterPass(std::uint64_t request, std::int32_t& result);

// Whether request is answered, without waiting.
bool IsFilterPassAnswered(std::uint64_t request);

// Takes the manifest handed over with the request (null when none).
ManifestPtr TakeRequestManifest();
