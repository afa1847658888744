// The server end of the service pipe: one pipe instance that waits for a
// client. When a client connects, the next instance is created at once so
// that the next client finds one; the new client's credentials are read,
// the connection starts and the client receives the status snapshot before
// anything else. Each received message goes to the handler given at
// construction, with the client's credentials, so that the handler can
// decide what this client may do.
//
// Thread-safety: used on its thread's loop thread only.
#pragma once

#include "runtime/pipe/async_io_object_named_pipe.h"
#include "runtime/pipe/pipe_connection.h"

#include "platform/pipes/client_credentials.h"

#include <functional>

class PipeServerConnection;

// A message lent for the call, with the connection it came on.
using PipeMessageHandler = std::function<void(PipeServerConnection& connection, const PipeMessageBase& message,
                                              const PipeClientCredentials& client)>;

class PipeServerConnection : public PipeConnection {
public:
    PipeServerConnection(PipeThread* thread, PipeMessageHandler handler);

    // Creates the instance and waits for a client; closes the connection
    // when the instance cannot be created ("Failed to create named pipe").
    void Open() override;
    // Ignored until a client is connected.
    void Send(const PipeMessageBase& message) override;
    // Disconnects the client unless a connect is outstanding, then closes.
    void Close() override;
    void OnMessage(const PipeMessageBase& message) override;

    const PipeClientCredentials& GetClientCredentials() const { return client; }

private:
    static void OnConnected(void* context, DWORD error);
    AsyncIOObjectNamedPipe& Pipe() const { return static_cast<AsyncIOObjectNamedPipe&>(GetIOObject()); }

    const PipeMessageHandler handler;
    PipeClientCredentials client;
};
