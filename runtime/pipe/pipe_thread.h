// The pipe transport: every process that talks over the service pipe runs
// one PipeThread. It owns the process's asynchronous I/O loop
// (async_io_loop.h), the set of its pipe connections (pipe_connection.h)
// and two queues through which every other thread hands it messages: the
// broadcast queue (to every connection; it also folds events into the
// status model) and the addressed queue (to one connection). The service's
// pipe server, its command-line client and the desktop programs' client
// derive from it and create their connections in CreateConnections.
//
// Life: constructed (queues, set, loop) → Run (port, connections, waits on
// both queues, the loop on this thread) → the loop ends on AsyncIOLoop::Quit
// → the owner waits for the thread and deletes it, which deletes the
// connections, the loop and the queues.
//
// Thread-safety: other threads use only the two queues and GetLoop().Quit();
// the connection set and the connections belong to the loop thread.
#pragma once

#include "runtime/pipe/addressed_queue.h"
#include "runtime/pipe/async_io_loop.h"
#include "runtime/pipe/broadcast_queue.h"
#include "runtime/pipe/pipe_connection_id.h"
#include "runtime/threads/stoppable_thread.h"

#include <map>

class PipeClientConnection;
class PipeConnection;

class PipeThread : public StoppableThread {
public:
    // Creates the queues, the empty connection set and the process's loop.
    // REQUIRES: no other pipe thread (and so no other loop) exists.
    PipeThread();
    // Deletes every connection, then the loop, then the queues.
    ~PipeThread() override;

    BroadcastQueue& GetBroadcastQueue() { return broadcastQueue; }
    AddressedQueue& GetAddressedQueue() { return addressedQueue; }
    AsyncIOLoop& GetLoop() { return loop; }

    // Ends the loop once every message on the broadcast queue now has been
    // handed to the connections: a program's last words at its exit (a
    // stop request) are then not lost to the loop seeing the quit before
    // the queue. Written at once unless a connection's earlier write is
    // still outstanding. Safe from any thread.
    void QuitAfterBroadcasts();

    // Connections register and unregister themselves; on the loop thread.
    PipeConnectionId AddConnection(PipeConnection* connection);
    bool RemoveConnection(PipeConnection* connection);

    // A client connection of this thread that does nothing with what it
    // receives, for a client that only sends.
    PipeClientConnection* CreateClientConnection();

protected:
    ExitCode Work() override;
    // Creates and opens the thread's first connections, on the loop thread.
    virtual void CreateConnections() = 0;

private:
    static void OnBroadcastQueue(void* context);
    // Hands every queued broadcast to every connection; on the loop thread.
    void SendBroadcasts();
    static void OnAddressedQueue(void* context);

    // Declared in the reverse of the order of destruction.
    BroadcastQueue broadcastQueue;
    AddressedQueue addressedQueue;
    std::map<PipeConnectionId, PipeConnection*> connections; // loop thread only
    PipeConnectionId nextConnectionId = 1;                   // loop thread only
    AsyncIOLoop loop;
};
