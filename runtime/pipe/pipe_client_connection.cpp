/*
 * Connects to the service and keeps trying until it succeeds or is closed. A successful Open
 * starts the base class's read and write chains and the deadline for the first status; a failed
 * one leaves a timer that calls Open again.
 */
#include "runtime/pipe/pipe_client_connection.h"

#include "runtime/log/log.h"
#include "runtime/pipe/pipe_name.h"

PipeClientConnection::PipeClientConnection(PipeThread* thread)
    : PipeConnection(thread, std::make_unique<AsyncIOObjectFile>())
{
}

void PipeClientConnection::Open()
{
    if (IsClosing())
        return;
    // Fails while the service is not running or every instance is busy.
    if (File().Open(GetServicePipeName())) {
        Start();
        StartDeadline(stateTimeout, OnStateTimedOut);
        return;
    }
    GetLoop().AddTimer(this, this, RetryOpen);
}

void PipeClientConnection::RetryOpen(void* context)
{
    static_cast<PipeClientConnection*>(context)->Open();
}

void PipeClientConnection::OnStateTimedOut(void* context)
{
    LogError("The service sent no status.");
    static_cast<PipeClientConnection*>(context)->Close();
}

void PipeClientConnection::Receive(const PipeMessageBase& message)
{
    if (message.kind == PipeMessageKind::State)
        StopDeadline();
    OnMessage(message);
}

void PipeClientConnection::Send(const PipeMessageBase& message)
{
    if (IsClosing() || File().GetHandle() == INVALID_HANDLE_VALUE)
        return;
    Queue(message);
}

void PipeClientConnection::Close()
{
    // Drops a pending RetryOpen, which must not run on a deleted connection. The base class
    // cancels timers only while its own deadline timer is pending, so it would miss this one.
    GetLoop().CancelTimers(this);
    // A service that never answers would keep the read outstanding for ever.
    if (File().GetHandle() != INVALID_HANDLE_VALUE)
        File().Cancel();
    PipeConnection::Close();
}
