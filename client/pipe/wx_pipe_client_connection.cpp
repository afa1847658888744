/*
 * Turns the life of one pipe connection into GUI events, leaving the pipe work to the base class.
 * Start reports the connection, OnMessage the messages that have an event, and the first Close the
 * loss, after which the thread prepares a successor.
 */
#include "client/pipe/wx_pipe_client_connection.h"

#include "client/pipe/pipe_events.h"
#include "client/pipe/wx_pipe_client_thread.h"

wxPipeClientConnection::wxPipeClientConnection(wxPipeClientThread* thread)
    : PipeClientConnection(thread), clientThread(*thread)
{
}

void wxPipeClientConnection::Start()
{
    // Posted first, so that it is queued ahead of whatever the base class's Start sets off.
    clientThread.PostEvent(wxServiceConnectionEvent(0));
    PipeClientConnection::Start();
}

void wxPipeClientConnection::Close()
{
    // Later entries come from I/O that was still outstanding.
    if (!IsClosing()) {
        clientThread.PostEvent(wxServiceConnectionEvent(1));
        if (!clientThread.IsShuttingDown())
            clientThread.ReplaceConnection();
    }
    // Reached on every entry, not just the first, so the base class sees each one.
    PipeClientConnection::Close();
}

void wxPipeClientConnection::OnMessage(const PipeMessageBase& message)
{
    // The casts below are unchecked: kind alone vouches for the message's real class, so the two
    // must agree.
    switch (message.kind) {
    case PipeMessageKind::Plain:
        // The event clones the message and PostEvent clones the event for each receiver, so the
        // message need only last for this call.
        clientThread.PostEvent(wxPipeMessageEvent(&static_cast<const PipeMessage&>(message)));
        break;
    case PipeMessageKind::Update:
        clientThread.PostEvent(wxUpdatePipeMessageEvent(&static_cast<const UpdatePipeMessage&>(message)));
        break;
    case PipeMessageKind::LoginResult: {
        const auto& result = static_cast<const LoginResultPipeMessage&>(message);
        clientThread.PostEvent(
            wxLoginResultEvent(result.quota, result.quotaUsed, result.result, result.encryptionType));
        break;
    }
    case PipeMessageKind::LoginTokenResult: {
        const auto& result = static_cast<const LoginTokenResultPipeMessage&>(message);
        clientThread.PostEvent(wxLoginTokenResultEvent(result.result, result.text));
        break;
    }
    case PipeMessageKind::State:
        clientThread.PostEvent(wxStatePipeMessageEvent(&static_cast<const StatePipeMessage&>(message)));
        break;
    default:
        break;
    }
}
