#include "runtime/pipe/pipe_connection.h"

#include "runtime/log/log.h"
#include "runtime/pipe/async_io_loop.h"
#include "runtime/pipe/pipe_thread.h"

static_assert(PipeMessageBodyLimit >= PipeFrameHeaderSize, "the receive buffer holds a header too");

namespace {

bool IsPeerEnd(DWORD error)
{
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

} // namespace

PipeConnection::PipeConnection(PipeThread* thread, std::unique_ptr<AsyncIOObjectHandle> io)
    : thread(thread), id(thread->AddConnection(this)), io(std::move(io))
{
}

PipeConnection::~PipeConnection() = default;

AsyncIOLoop& PipeConnection::GetLoop() const
{
    return thread->GetLoop();
}

void PipeConnection::Start()
{
    flags = 0;
    GetLoop().Call(this, [](void* connection) { static_cast<PipeConnection*>(connection)->WriteNext(); });
    GetLoop().Call(this, [](void* connection) { static_cast<PipeConnection*>(connection)->ReadHeader(); });
}

void PipeConnection::Close()
{
    closeRequested = true;
    if (flags != 0 || destroyScheduled)
        return;
    destroyScheduled = true;
    GetLoop().Defer(this, Destroy);
}

void PipeConnection::Destroy(void* context)
{
    auto* connection = static_cast<PipeConnection*>(context);
    if (!connection->thread->RemoveConnection(connection))
        LogWarning("Pipe thread could not find connection to remove.  Ignoring.");
    delete connection;
}

void PipeConnection::Queue(const PipeMessageBase& message)
{
    outgoing.push_back(message.Clone());
    WriteNext();
}

void PipeConnection::WriteNext()
{
    if (closeRequested || (flags & WritePending))
        return;
    while (!outgoing.empty()) {
        const std::unique_ptr<PipeMessageBase> message = std::move(outgoing.front());
        outgoing.pop_front();
        // A message that cannot be framed has been logged and is dropped.
        if (!message->Serialize(sendBuffer))
            continue;
        flags |= WritePending;
        io->Write(sendBuffer.GetData(), static_cast<DWORD>(sendBuffer.GetDataLen()), this, OnWritten);
        return;
    }
}

void PipeConnection::OnWritten(void* context, DWORD bytes, DWORD error)
{
    auto* connection = static_cast<PipeConnection*>(context);
    connection->flags &= ~WritePending;
    if (error != ERROR_SUCCESS) {
        if (!IsPeerEnd(error))
            LogError("Failed WriteFile: %d", static_cast<int>(error));
        connection->Close();
        return;
    }
    if (connection->closeRequested) {
        connection->Close();
        return;
    }
    connection->GetLoop().Call(connection, [](void* self) { static_cast<PipeConnection*>(self)->WriteNext(); });
}

void PipeConnection::ReadHeader()
{
    if (closeRequested)
        return;
    flags |= ReadPending;
    io->Read(receiveBuffer, PipeFrameHeaderSize, this, OnHeaderRead);
}

void PipeConnection::OnReadFailed(DWORD error)
{
    if (!IsPeerEnd(error))
        LogError("Failed ReadFile: %d", static_cast<int>(error));
    Close();
}

void PipeConnection::OnHeaderRead(void* context, DWORD bytes, DWORD error)
{
    auto* connection = static_cast<PipeConnection*>(context);
    connection->flags &= ~ReadPending;
    if (error != ERROR_SUCCESS) {
        connection->OnReadFailed(error);
        return;
    }
    if (connection->closeRequested) {
        connection->Close();
        return;
    }
    if (bytes < PipeFrameHeaderSize) {
        LogError("Invalid pipe message header.");
        connection->Close();
        return;
    }
    connection->frame = ReadPipeFrameHeader(connection->receiveBuffer);
    if (!IsPipeMessageBodyLengthAllowed(connection->frame.bodyLength)) {
        LogError("Pipe message too long for buffer.");
        connection->Close();
        return;
    }
    connection->flags |= ReadPending;
    connection->io->Read(connection->receiveBuffer, connection->frame.bodyLength, connection, OnBodyRead);
}

void PipeConnection::OnBodyRead(void* context, DWORD bytes, DWORD error)
{
    auto* connection = static_cast<PipeConnection*>(context);
    connection->flags &= ~ReadPending;
    if (error != ERROR_SUCCESS) {
        connection->OnReadFailed(error);
        return;
    }
    if (connection->closeRequested) {
        connection->Close();
        return;
    }
    if (bytes < connection->frame.bodyLength) {
        LogError("Incomplete pipe message.");
        connection->Close();
        return;
    }
    ByteBuffer body(connection->frame.bodyLength);
    body.AppendData(connection->receiveBuffer, connection->frame.bodyLength);
    // Unknown, refused and malformed frames give no message and are skipped.
    if (const std::unique_ptr<PipeMessageBase> message = CreatePipeMessage(connection->frame.wireTypeId, body))
        connection->OnMessage(*message);
    connection->GetLoop().Call(connection, [](void* self) { static_cast<PipeConnection*>(self)->ReadHeader(); });
}
