#include "runtime/pipe/pipe_client_connection.h"

#include "runtime/pipe/async_io_loop.h"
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
        return;
    }
    GetLoop().AddTimer(this, this, RetryOpen);
}

void PipeClientConnection::RetryOpen(void* context)
{
    static_cast<PipeClientConnection*>(context)->Open();
}

void PipeClientConnection::Send(const PipeMessageBase& message)
{
    if (IsClosing() || File().GetHandle() == INVALID_HANDLE_VALUE)
        return;
    Queue(message);
}

void PipeClientConnection::Close()
{
    GetLoop().CancelTimers(this);
    PipeConnection::Close();
}
