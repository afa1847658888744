/*
 * Creates operations whose result is already decided and which only look pending until the clock
 * reaches their completion time. Start fixes the status, the Wait result and that time; afterwards
 * only Cancel changes an operation, and no thread works behind it.
 */
#include "vss/api/vss_async.h"

#include "vss/api/vss_clock.h"

#include <mutex>

namespace {

std::mutex outcomesMutex;
std::function<VssAsyncOutcome(const char*)> replacedOutcomes; // guarded by outcomesMutex

// Pending operations are looked at this often while Wait blocks.
constexpr unsigned kWaitStepMs = 50;

} // namespace

void SetVssAsyncOutcomes(std::function<VssAsyncOutcome(const char* operation)> outcomes)
{
    std::lock_guard lock(outcomesMutex);
    replacedOutcomes = std::move(outcomes);
}

std::shared_ptr<VssAsync> VssAsync::Start(const char* operation, HRESULT result)
{
    VssAsyncOutcome outcome;
    {
        std::lock_guard lock(outcomesMutex);
        if (replacedOutcomes)
            outcome = replacedOutcomes(operation);
    }
    // A replaced status wins over the work's own. Without one a failure is kept and any success
    // code becomes VSS_S_ASYNC_FINISHED.
    const HRESULT status = outcome.status.value_or(FAILED(result) ? result : VSS_S_ASYNC_FINISHED);
    return std::shared_ptr<VssAsync>(
        new VssAsync(GetVssClock()->NowMs() + outcome.delayMs, status, outcome.waitResult));
}

VssAsync::VssAsync(std::uint64_t completesAt, HRESULT status, HRESULT waitResult)
    : completesAt(completesAt), status(status), waitResult(waitResult)
{
}

bool VssAsync::IsComplete() const
{
    return cancelled || GetVssClock()->NowMs() >= completesAt;
}

HRESULT VssAsync::QueryStatus(HRESULT* result, int*)
{
    if (cancelled)
        *result = VSS_S_ASYNC_CANCELLED;
    else
        *result = IsComplete() ? status : VSS_S_ASYNC_PENDING;
    return S_OK;
}

HRESULT VssAsync::Wait(DWORD milliseconds)
{
    const std::shared_ptr<VssClock> clock = GetVssClock();
    const std::uint64_t start = clock->NowMs();
    while (!IsComplete()) {
        // Checked once per step, so the limit can be overrun by about a step: Wait(60) on an
        // operation due in 500 ms gives up near 100 ms. Wait(0) does not block.
        if (milliseconds != INFINITE && clock->NowMs() - start >= milliseconds)
            return VSS_S_ASYNC_PENDING;
        if (!clock->WaitMs(kWaitStepMs))
            return VSS_S_ASYNC_PENDING;
    }
    return waitResult;
}

HRESULT VssAsync::Cancel()
{
    if (IsComplete())
        return VSS_S_ASYNC_FINISHED;
    cancelled = true;
    return S_OK;
}
