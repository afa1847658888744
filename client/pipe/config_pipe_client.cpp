/*
 * Puts the configuration utility's own state in step with the pipe: each override updates the
 * connected flag or the status model and then calls the base class, which posts the event, so a
 * handler finds the new state in place.
 */
#include "client/pipe/config_pipe_client.h"

bool ConfigPipeClientThread::SendPipeMessage(std::unique_ptr<PipeMessageBase> message)
{
    // The connection may still be lost right after this test, so true means queued, not delivered.
    if (!serviceConnected)
        return false;
    GetBroadcastQueue().Push(std::move(message));
    return true;
}

wxPipeClientConnection* ConfigPipeClientThread::CreateConnection()
{
    return new ConfigPipeClientConnection(this);
}

ConfigPipeClientConnection::ConfigPipeClientConnection(ConfigPipeClientThread* thread)
    : wxPipeClientConnection(thread), configThread(*thread)
{
}

void ConfigPipeClientConnection::Start()
{
    // Raised before the connected event goes out, so that a handler that sends at once is not
    // refused.
    configThread.SetServiceConnected(true);
    wxPipeClientConnection::Start();
}

void ConfigPipeClientConnection::Close()
{
    // Only the first entry: by a later one the replacement may be connected.
    if (!IsClosing())
        configThread.SetServiceConnected(false);
    wxPipeClientConnection::Close();
}

void ConfigPipeClientConnection::OnMessage(const PipeMessageBase& message)
{
    if (message.kind == PipeMessageKind::Plain)
        configThread.GetStatusModel().Apply(static_cast<const PipeMessage&>(message));
    else if (message.kind == PipeMessageKind::State)
        configThread.GetStatusModel().ApplyStateMessage(static_cast<const StatePipeMessage&>(message));
    // Runs for every kind: login and update messages leave the model alone but still become
    // events.
    wxPipeClientConnection::OnMessage(message);
}
