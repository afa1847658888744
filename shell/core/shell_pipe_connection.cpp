/*
 * Passes received pipe messages to the progress dialog's handler and queues outgoing ones once a
 * connection has started.
 */
#include "shell/core/shell_pipe_connection.h"

#include "runtime/pipe/broadcast_queue.h"
#include "shell/core/restore_progress_dialog.h"
#include "shell/core/shell_module_references.h"

#include <atomic>

namespace {

std::atomic<bool> connected{false};

} // namespace

void ShellPipeClientConnection::Start()
{
    // Set before the base class starts, so a command may already queue messages while that call
    // runs.
    connected = true;
    PipeClientConnection::Start();
}

void ShellPipeClientConnection::OnMessage(const PipeMessageBase& message)
{
    HandleShellPipeMessage(message);
}

bool ShellPipeConnected()
{
    return connected;
}

void QueueShellPipeMessage(BroadcastQueue& queue, std::unique_ptr<PipeMessageBase> message)
{
    queue.Push(std::move(message));
}

bool SendShellPipeMessage(std::unique_ptr<PipeMessageBase> message)
{
    BroadcastQueue* queue = ShellPipeConnected() ? GetShellPipeQueue() : nullptr;
    // The message is held by value, so returning here destroys it.
    if (!queue)
        return false;
    QueueShellPipeMessage(*queue, std::move(message));
    return true;
}
