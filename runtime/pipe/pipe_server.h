// What every instance of one pipe server shares: the handler that receives
// each client's messages, the limits on clients, the connections each user
// holds, and whether accepting is backing off for want of descriptors. The
// first instances of a server are made with one PipeServer
// (pipe_server_connection.h); each instance hands it on to the next.
//
// Limits: a local user may hold connectionsPerUser connections and all
// users together connections; a client past either is disconnected at once.
// A refusal is logged once until that user (or, for the total, everyone) is
// under the limit again, so that a user who keeps connecting cannot flood
// the log. A frame begun by a client must be complete within frameTimeout
// milliseconds.
//
// Thread-safety: used on its pipe thread's loop thread only.
#pragma once

#include "runtime/pipe/pipe_messages.h"

#include "platform/pipes/client_credentials.h"

#include <cstddef>
#include <functional>
#include <map>
#include <set>

class PipeServerConnection;

// A message lent for the call, with the connection it came on and the
// credentials its client presented when it connected.
using PipeMessageHandler = std::function<void(PipeServerConnection& connection, const PipeMessageBase& message,
                                              const PipeClientCredentials& client)>;

struct PipeServerLimits {
    size_t connectionsPerUser = 16;
    size_t connections = 64;
    DWORD frameTimeout = 10000;
};

class PipeServer {
public:
    explicit PipeServer(PipeMessageHandler handler, PipeServerLimits limits = {});
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    const PipeMessageHandler& GetHandler() const { return handler; }
    const PipeServerLimits& GetLimits() const { return limits; }

    // Counts a new client of userId in; false (and logged, see above) when
    // it would pass a limit.
    bool Admit(DWORD userId);
    // A client counted in by Admit has gone.
    void Release(DWORD userId);

    // An instance backs off from accepting for want of descriptors: true
    // when this begins an episode (the caller logs it once), false while
    // other instances back off.
    bool BeginBackOff() { return backingOff++ == 0; }
    // An instance has stopped backing off; with the last one the episode ends.
    void EndBackOff() { --backingOff; }

private:
    const PipeMessageHandler handler;
    const PipeServerLimits limits;
    std::map<DWORD, size_t> userConnections;
    size_t connections = 0;
    std::set<DWORD> refusedUsers; // refusal logged, still at the limit
    bool refusingAll = false;     // refusal for the total logged, still at the limit
    size_t backingOff = 0; // instances backing off
};
