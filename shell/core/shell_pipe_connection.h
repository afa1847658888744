// The extension's end of the service pipe: the connection its pipe thread
// opens (shell/module/shell_pipe_client.h), which marks the service as
// reached once connected and lends every message it receives to the
// restore-progress dialog's handler; and how the extension's commands hand
// a message to that thread.
//
// Thread-safety: the connection is its pipe thread's; ShellPipeConnected,
// QueueShellPipeMessage and SendShellPipeMessage are safe from any thread.
#pragma once

#include "runtime/pipe/pipe_client_connection.h"
#include "runtime/pipe/pipe_messages.h"

#include <memory>

class BroadcastQueue;

class ShellPipeClientConnection : public PipeClientConnection {
public:
    using PipeClientConnection::PipeClientConnection;

    void Start() override;
    void OnMessage(const PipeMessageBase& message) override;
};

// Set once a connection of this process has started, and never cleared:
// the service was reached.
bool ShellPipeConnected();
// Appends message to the pipe thread's queue, which then owns it.
void QueueShellPipeMessage(BroadcastQueue& queue, std::unique_ptr<PipeMessageBase> message);
// Queues message for the service when the service was reached and the
// active phase has a pipe thread (GetShellPipeQueue); else drops it. True
// when it was queued.
bool SendShellPipeMessage(std::unique_ptr<PipeMessageBase> message);
