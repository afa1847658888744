/*
 * Requests and passes meet through two counters under passMutex: a request takes the next number,
 * a pass raises the answered number to the one that was latest when it began, and a waiter sleeps
 * until the answered number reaches its own. The manifest travels beside them under its own mutex,
 * and the event wakes the handler's thread.
 */
#include "service/filter/filter_handler_state.h"

#include "runtime/threads/stop_utils.h"

#include <algorithm>

FilterHandlerState& GetFilterHandlerState()
{
    static FilterHandlerState state;
    return state;
}

std::uint64_t RequestFilterPass(SqliteManifest* manifest)
{
    FilterHandlerState& state = GetFilterHandlerState();
    if (manifest)
        manifest->AddRef();
    {
        std::lock_guard lock(state.requestMutex);
        state.requestManifest.reset(manifest);
    }
    // The manifest is stored before the number is raised, so a pass that reads this number finds
    // the manifest already there.
    std::uint64_t request = 0;
    {
        std::lock_guard lock(state.passMutex);
        request = ++state.requestedPass;
    }
    state.requestEvent.Set();
    return request;
}

std::uint64_t LatestFilterPassRequest()
{
    FilterHandlerState& state = GetFilterHandlerState();
    std::lock_guard lock(state.passMutex);
    return state.requestedPass;
}

void AnswerFilterPasses(std::uint64_t request, std::int32_t result)
{
    FilterHandlerState& state = GetFilterHandlerState();
    {
        std::lock_guard lock(state.passMutex);
        // The answered number never goes back: with 5 answered, a late answer for 3 leaves 5.
        state.answeredPass = std::max(state.answeredPass, request);
        state.passResult = result;
    }
    state.passAnswered.notify_all();
}

bool WaitForFilterPass(std::uint64_t request, std::int32_t& result)
{
    FilterHandlerState& state = GetFilterHandlerState();
    std::unique_lock lock(state.passMutex);
    // The stop ends the wait; the time only bounds each round of it.
    while (!WaitUnlessStopped(state.passAnswered, lock, 60000, [&] { return state.answeredPass >= request; }))
        if (IsStopRequested())
            return false;
    // Still under passMutex, so number and result belong together.
    result = state.passResult;
    return true;
}

bool IsFilterPassAnswered(std::uint64_t request)
{
    FilterHandlerState& state = GetFilterHandlerState();
    std::lock_guard lock(state.passMutex);
    return state.answeredPass >= request;
}

ManifestPtr TakeRequestManifest()
{
    FilterHandlerState& state = GetFilterHandlerState();
    std::lock_guard lock(state.requestMutex);
    return std::move(state.requestManifest);
}
