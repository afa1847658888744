// The server end of the service pipe: one pipe instance that waits for a
// client. When a client connects, the next instance is created at once so
// that the next client finds one; the new client's credentials are read
// from the socket, the client is counted against the server's limits
// (pipe_server.h), the connection starts and the client receives the status
// snapshot before anything else. Each received message goes to the
// server's handler with the client's credentials, so that the handler can
// decide what this client may do.
//
// File names are for administrators only: a client that is no administrator
// receives no event that names a file (PreparingFile, SendingFile,
// RestoringFile), and its status snapshot leaves the file names out.
//
// When accepting fails for want of descriptors, the instance waits one loop
// timer (250 ms) and tries again, and no further instance is made; the loop
// goes back to waiting meanwhile. The episode is logged once: it lasts
// while any instance of the server is backing off.
//
// Thread-safety: used on its thread's loop thread only.
#pragma once

#include "runtime/pipe/async_io_object_named_pipe.h"
#include "runtime/pipe/pipe_connection.h"
#include "runtime/pipe/pipe_server.h"

#include "platform/pipes/client_credentials.h"

#include <memory>

class PipeServerConnection : public PipeConnection {
public:
    // The first instance of a server of its own, with the default limits.
    PipeServerConnection(PipeThread* thread, PipeMessageHandler handler);
    // An instance of server; every instance of one server shares it.
    PipeServerConnection(PipeThread* thread, std::shared_ptr<PipeServer> server);
    ~PipeServerConnection() override;

    // Creates the instance and waits for a client; closes the connection
    // when the instance cannot be created ("Failed to create named pipe").
    void Open() override;
    // Ignored until a client is connected and admitted; file names only
    // to an administrator (see above).
    void Send(const PipeMessageBase& message) override;
    // Disconnects the client unless a connect is outstanding, then closes.
    void Close() override;
    void OnMessage(const PipeMessageBase& message) override;

    // The connected client's process, user, group and supplementary groups,
    // as the socket reported them when it connected.
    const PipeClientCredentials& GetClientCredentials() const { return client; }
    // Whether the connected client may do what only an administrator may,
    // decided from those credentials when it connected
    // (pipe_client_administrator.h).
    bool IsClientAdministrator() const { return administrator; }

private:
    // Waits for a client (the connect may complete at once).
    void Connect();
    // This instance waits to accept again for want of descriptors; the
    // first instance to do so while none does logs the episode.
    void EnterBackOff(DWORD error);
    void LeaveBackOff();
    static void OnConnected(void* context, DWORD error);
    static void RetryConnect(void* context);
    AsyncIOObjectNamedPipe& Pipe() const { return static_cast<AsyncIOObjectNamedPipe&>(GetIOObject()); }

    const std::shared_ptr<PipeServer> server;
    PipeClientCredentials client;
    bool admitted = false;  // counted in by the server
    bool administrator = false;
    bool connected = false; // started with a client
    bool backingOff = false;
};
