#include "runtime/pipe/pipe_server_connection.h"

#include "runtime/log/log.h"
#include "runtime/pipe/async_io_loop.h"
#include "runtime/pipe/pipe_name.h"
#include "runtime/pipe/pipe_thread.h"

PipeServerConnection::PipeServerConnection(PipeThread* thread, PipeMessageHandler handler)
    : PipeConnection(thread, std::make_unique<AsyncIOObjectNamedPipe>()), handler(std::move(handler))
{
}

void PipeServerConnection::Open()
{
    if (!Pipe().Create(GetServicePipeName())) {
        LogSysError("Failed to create named pipe");
        Close();
        return;
    }
    flags |= ConnectPending;
    Pipe().Connect(this, OnConnected);
}

void PipeServerConnection::OnConnected(void* context, DWORD error)
{
    auto* connection = static_cast<PipeServerConnection*>(context);
    // Through Call: with several clients waiting, each connect completes at
    // once, and the nesting stays bounded.
    auto* next = new PipeServerConnection(&connection->GetThread(), connection->handler);
    connection->GetLoop().Call(next, [](void* created) { static_cast<PipeServerConnection*>(created)->Open(); });

    connection->flags &= ~ConnectPending;
    if (error != ERROR_SUCCESS && error != ERROR_PIPE_CONNECTED) {
        LogError("Failed to connect named pipe: %d", static_cast<int>(error));
        connection->Close();
        return;
    }
    if (connection->IsClosing()) {
        connection->Close();
        return;
    }
    if (!connection->Pipe().GetClientCredentials(connection->client)) {
        LogSysError("Failed to read the pipe client's credentials");
        connection->Close();
        return;
    }
    connection->Start();
    connection->Send(*connection->GetThread().GetBroadcastQueue().CreateStateMessage());
}

void PipeServerConnection::Send(const PipeMessageBase& message)
{
    if (IsClosing() || (flags & ConnectPending) || Pipe().GetHandle() == INVALID_HANDLE_VALUE)
        return;
    Queue(message);
}

void PipeServerConnection::Close()
{
    if (!(flags & ConnectPending) && Pipe().GetHandle() != INVALID_HANDLE_VALUE)
        Pipe().Disconnect();
    PipeConnection::Close();
}

void PipeServerConnection::OnMessage(const PipeMessageBase& message)
{
    handler(*this, message, client);
}
