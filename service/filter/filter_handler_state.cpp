#include "service/filter/filter_handler_state.h"

FilterHandlerState& GetFilterHandlerState()
{
    static FilterHandlerState state;
    return state;
}

void RequestFilterPass(SqliteManifest* manifest)
{
    FilterHandlerState& state = GetFilterHandlerState();
    state.passDone.Reset();
    if (manifest)
        manifest->AddRef();
    {
        std::lock_guard lock(state.requestMutex);
        state.requestManifest.reset(manifest);
    }
    state.requestEvent.Set();
}

ManifestPtr TakeRequestManifest()
{
    FilterHandlerState& state = GetFilterHandlerState();
    std::lock_guard lock(state.requestMutex);
    return std::move(state.requestManifest);
}
