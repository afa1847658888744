/*
 * Takes one pipe instance from creation through its client to closing. Open creates the instance
 * and Connect starts the wait; OnConnected queues the next instance before it examines its own
 * client, so a client that fails a later step does not stop accepting. Running out of descriptors
 * instead sends the same instance through a timer and RetryConnect back to Connect. The admitted
 * and backingOff fields record what this instance still has to give back to the shared PipeServer.
 */
#include "runtime/pipe/pipe_server_connection.h"

#include "runtime/log/log.h"
#include "runtime/pipe/async_io_loop.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "runtime/pipe/pipe_name.h"
#include "runtime/pipe/pipe_thread.h"
#include "runtime/pipe/status_model.h"

namespace {

bool NamesAFile(const PipeMessageBase& message)
{
    if (message.kind != PipeMessageKind::Plain)
        return false;
    // The cast is valid only after the kind test above, since other kinds are different classes.
    const PipeMessageCode code = static_cast<const PipeMessage&>(message).code;
    return code == PipeMessageCode::PreparingFile || code == PipeMessageCode::SendingFile ||
           code == PipeMessageCode::RestoringFile;
}

} // namespace

PipeServerConnection::PipeServerConnection(PipeThread* thread, PipeMessageHandler handler)
    : PipeServerConnection(thread, std::make_shared<PipeServer>(std::move(handler)))
{
}

PipeServerConnection::PipeServerConnection(PipeThread* thread, std::shared_ptr<PipeServer> server)
    : PipeConnection(thread, std::make_unique<AsyncIOObjectNamedPipe>()), server(std::move(server))
{
}

PipeServerConnection::~PipeServerConnection()
{
    // Both counts are given back here at the latest. A client keeps its place under the limits
    // until the object is deleted, not just until Close, and one that Admit refused gives nothing
    // back.
    LeaveBackOff();
    if (admitted)
        server->Release(client.userId);
}

void PipeServerConnection::Open()
{
    if (!Pipe().Create(GetServicePipeName())) {
        LogSysError("Failed to create named pipe");
        Close();
        return;
    }
    Connect();
}

void PipeServerConnection::Connect()
{
    // Set before the call because the connect may complete inside it: OnConnected clears the flag,
    // and setting it afterwards would mark a finished connect as outstanding.
    flags |= ConnectPending;
    Pipe().Connect(this, OnConnected);
    // A flag that is still set means the instance is waiting for a client again, so its back-off
    // is over. If the connect completed inside the call, OnConnected has already settled the
    // matter.
    if (flags & ConnectPending)
        LeaveBackOff();
}

void PipeServerConnection::EnterBackOff(DWORD error)
{
    // A retry that fails again arrives with backingOff still set; returning here keeps the
    // instance counted once.
    if (backingOff)
        return;
    backingOff = true;
    if (server->BeginBackOff())
        LogError("Failed to connect named pipe: %d", static_cast<int>(error));
}

void PipeServerConnection::LeaveBackOff()
{
    if (!backingOff)
        return;
    backingOff = false;
    server->EndBackOff();
}

void PipeServerConnection::RetryConnect(void* context)
{
    auto* connection = static_cast<PipeServerConnection*>(context);
    if (connection->IsClosing())
        connection->Close();
    else
        connection->Connect();
}

void PipeServerConnection::OnConnected(void* context, DWORD error)
{
    auto* connection = static_cast<PipeServerConnection*>(context);
    connection->flags &= ~ConnectPending;
    // Out of descriptors the client stays queued; accepting again at once
    // would fail at once, so wait a timer's length instead of spinning.
    if (error == ERROR_TOO_MANY_OPEN_FILES && !connection->IsClosing()) {
        connection->EnterBackOff(error);
        connection->GetLoop().AddTimer(connection, connection, RetryConnect);
        return;
    }

    // Through Call: with several clients waiting, each connect completes at
    // once, and the nesting stays bounded.
    auto* next = new PipeServerConnection(&connection->GetThread(), connection->server);
    connection->GetLoop().Call(next, [](void* created) { static_cast<PipeServerConnection*>(created)->Open(); });
    // After the next instance has started: if it backs off too, the
    // episode goes on.
    connection->LeaveBackOff();

    // ERROR_PIPE_CONNECTED counts as success: the client arrived between the creation of the
    // instance and the connect.
    if (error != ERROR_SUCCESS && error != ERROR_PIPE_CONNECTED) {
        LogError("Failed to connect named pipe: %d", static_cast<int>(error));
        connection->Close();
        return;
    }
    // A Close during the wait skipped the disconnect because the connect was outstanding. With the
    // flag now cleared, this second call can make it.
    if (connection->IsClosing()) {
        connection->Close();
        return;
    }
    if (!connection->Pipe().GetClientCredentials(connection->client)) {
        LogSysError("Failed to read the pipe client's credentials");
        connection->Close();
        return;
    }
    // A client past the limits is disconnected before it hears anything.
    if (!connection->server->Admit(connection->client.userId)) {
        connection->Close();
        return;
    }
    connection->admitted = true;
    connection->administrator = IsPipeClientAdministrator(connection->client);
    // Must precede the Send below, which would otherwise drop the snapshot.
    connection->connected = true;
    connection->SetFrameTimeout(connection->server->GetLimits().frameTimeout);
    connection->Start();
    connection->Send(*connection->GetThread().GetBroadcastQueue().CreateStateMessage());
}

void PipeServerConnection::Send(const PipeMessageBase& message)
{
    if (IsClosing() || !connected || (!administrator && NamesAFile(message)))
        return;
    if (!administrator && message.kind == PipeMessageKind::State) {
        // During a broadcast the same message goes on to other connections, so the names are
        // blanked in a copy.
        StatePipeMessage withoutFileNames(static_cast<const StatePipeMessage&>(message));
        withoutFileNames.strings.assign(StatusString::Count, wxString());
        Queue(withoutFileNames);
        return;
    }
    Queue(message);
}

void PipeServerConnection::Close()
{
    // A back-off timer may be pending.
    GetLoop().CancelTimers(this);
    // The handle test covers an instance whose creation failed and which has nothing to
    // disconnect.
    if (!(flags & ConnectPending) && Pipe().GetHandle() != INVALID_HANDLE_VALUE)
        Pipe().Disconnect();
    PipeConnection::Close();
}

void PipeServerConnection::OnMessage(const PipeMessageBase& message)
{
    server->GetHandler()(*this, message, client);
}
