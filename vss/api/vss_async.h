// An asynchronous operation of the shadow-copy stand-in (IVssAsync). The
// stand-in does an operation's work when it is asked for and hands back an
// operation that reports its outcome once its completion time has come on
// the VssClock: pending before, then finished or the operation's failure.
//
// What an operation reports can be replaced, operation by operation, by a
// test (SetVssAsyncOutcomes): a delay before it completes, another status,
// another result of Wait. That is how a writer that never answers or one
// that reports an infrastructure error is played.
//
// Thread-safety: one operation belongs to the thread that waits for it;
// SetVssAsyncOutcomes is for tests, before the session starts.
#pragma once

#include "vss/api/vss_types.h"

#include <functional>
#include <memory>
#include <optional>

struct VssAsyncOutcome {
    // Time until the operation completes.
    unsigned delayMs = 0;
    // Status once complete, in place of the work's own.
    std::optional<HRESULT> status;
    // What Wait returns once the operation completed.
    HRESULT waitResult = S_OK;
};

// The operation names: "GatherWriterMetadata", "GatherWriterStatus",
// "PrepareForBackup", "DoSnapshotSet", "BackupComplete", "PreRestore",
// "PostRestore". An empty function
// restores the plain behaviour. For tests only.
void SetVssAsyncOutcomes(std::function<VssAsyncOutcome(const char* operation)> outcomes);

class VssAsync {
public:
    // The work of operation is done; result is its own outcome: S_OK for
    // success (reported as VSS_S_ASYNC_FINISHED) or its failure.
    static std::shared_ptr<VssAsync> Start(const char* operation, HRESULT result);

    // Status: VSS_S_ASYNC_PENDING, VSS_S_ASYNC_FINISHED,
    // VSS_S_ASYNC_CANCELLED or the failure. The call itself succeeds.
    HRESULT QueryStatus(HRESULT* status, int* reserved);
    // Waits until the operation is complete or the time passed (INFINITE
    // for no limit): the Wait result of the outcome, or
    // VSS_S_ASYNC_PENDING when the time ran out or the calling thread was
    // asked to stop.
    HRESULT Wait(DWORD milliseconds);
    // A pending operation is cancelled (S_OK); a complete one stays as it
    // is (VSS_S_ASYNC_FINISHED).
    HRESULT Cancel();

private:
    VssAsync(std::uint64_t completesAt, HRESULT status, HRESULT waitResult);
    bool IsComplete() const;

    std::uint64_t completesAt;
    HRESULT status;
    HRESULT waitResult;
    bool cancelled = false;
};

constexpr DWORD INFINITE = 0xFFFFFFFF;
