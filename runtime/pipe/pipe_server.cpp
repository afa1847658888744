/*
 * Keeps the counts behind the connection limits. Admit tests the total first, then the user's
 * share, and counts only when both have room; so each successful Admit needs exactly one Release,
 * and a refused client needs none.
 */
#include "runtime/pipe/pipe_server.h"

#include "runtime/log/log.h"

PipeServer::PipeServer(PipeMessageHandler handler, PipeServerLimits limits)
    : handler(std::move(handler)), limits(limits)
{
}

bool PipeServer::Admit(DWORD userId)
{
    if (connections >= limits.connections) {
        if (!refusingAll)
            LogWarning("Refusing pipe clients: %zu connections are open.", connections);
        refusingAll = true;
        return false;
    }
    size_t& held = userConnections[userId];
    if (held >= limits.connectionsPerUser) {
        // insert reports true only for a user not yet in the set, which limits the warning to the
        // first refusal.
        if (refusedUsers.insert(userId).second)
            LogWarning("Refusing pipe clients of user %u: it holds %zu connections.", unsigned(userId), held);
        return false;
    }
    ++held;
    ++connections;
    return true;
}

void PipeServer::Release(DWORD userId)
{
    const auto held = userConnections.find(userId);
    if (held == userConnections.end())
        return;
    if (--held->second == 0)
        userConnections.erase(held);
    --connections;
    refusedUsers.erase(userId);
    refusingAll = false;
}
