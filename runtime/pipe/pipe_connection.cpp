/*
 * Moves framed messages over a pipe handle in two independent chains. Reading goes from header to
 * body to Receive and then back to ReadHeader; writing joins queued frames into sendBuffer, and
 * each completion starts the next batch. The flags record which operations are outstanding, and
 * Close lets the object be deleted only when they are all clear, because the system may still be
 * using its buffers. Every completion therefore clears its flag first and, if closing has begun,
 * calls Close again.
 */
#include "runtime/pipe/pipe_connection.h"

#include "runtime/log/log.h"
#include "runtime/pipe/pipe_thread.h"

#include "platform/system/tick_count.h"

static_assert(PipeMessageBodyLimit >= PipeFrameHeaderSize, "the receive buffer holds a header too");

namespace {

bool IsPeerEnd(DWORD error)
{
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

} // namespace

// The thread gets the address before io and the derived class are constructed, so AddConnection
// must not call into the connection.
PipeConnection::PipeConnection(PipeThread* thread, std::unique_ptr<AsyncIOObjectHandle> io)
    : thread(thread), id(thread->AddConnection(this)), io(std::move(io))
{
}

PipeConnection::~PipeConnection()
{
    if (deadlineTimerPending)
        GetLoop().CancelTimers(this);
}

AsyncIOLoop& PipeConnection::GetLoop() const
{
    return thread->GetLoop();
}

void PipeConnection::Start()
{
    // No read or write may be outstanding here: with its flag cleared, Close could delete the
    // buffers under it.
    flags = 0;
    GetLoop().Call(this, [](void* connection) { static_cast<PipeConnection*>(connection)->WriteNext(); });
    GetLoop().Call(this, [](void* connection) { static_cast<PipeConnection*>(connection)->ReadHeader(); });
}

void PipeConnection::Close()
{
    closeRequested = true;
    StopDeadline();
    // With an operation outstanding, its completion calls Close again and gets past this test.
    // destroyScheduled keeps repeated calls from deleting the object twice.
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

bool PipeConnection::IsQuietEnd(DWORD error) const
{
    // An aborted operation counts as normal only after Close was called; otherwise it is logged as
    // a failure.
    return IsPeerEnd(error) || (closeRequested && error == ERROR_OPERATION_ABORTED);
}

void PipeConnection::Queue(const PipeMessageBase& message)
{
    ByteBuffer frame;
    // A message that cannot be framed has been logged and is dropped.
    if (!message.Serialize(frame))
        return;
    // Counts only frames still queued, not those already moved to sendBuffer. With 1,000,000 bytes
    // queued, a frame of 50,000 would make 1,050,000, above the limit of 1,048,576, and closes the
    // connection.
    if (outgoingBytes + frame.GetDataLen() > OutgoingLimit) {
        LogError("Pipe connection closed: the other end does not read its messages.");
        Close();
        return;
    }
    outgoingBytes += frame.GetDataLen();
    outgoing.push_back(frame);
    WriteNext();
}

void PipeConnection::WriteNext()
{
    if (closeRequested || (flags & WritePending) || outgoing.empty())
        return;
    // The frames queued meanwhile go out in one write: the stream keeps
    // their boundaries, and each write costs the loop a completion round.
    sendBuffer = ByteBuffer();
    // The first frame is taken whatever its size, so one larger than WriteBatchLimit still goes
    // out. Frames of 40,000 and 30,000 bytes make 70,000, above 65,536, so the second waits for
    // the next write.
    do {
        const ByteBuffer& frame = outgoing.front();
        sendBuffer.AppendData(frame.GetData(), frame.GetDataLen());
        outgoingBytes -= frame.GetDataLen();
        outgoing.pop_front();
    } while (!outgoing.empty() && sendBuffer.GetDataLen() + outgoing.front().GetDataLen() <= WriteBatchLimit);
    // Set before the call, because a write that fails at once runs OnWritten inside it. Set
    // afterwards, the flag would stay on with nothing outstanding, and Close would wait for ever.
    flags |= WritePending;
    io->Write(sendBuffer.GetData(), static_cast<DWORD>(sendBuffer.GetDataLen()), this, OnWritten);
}

void PipeConnection::OnWritten(void* context, DWORD bytes, DWORD error)
{
    auto* connection = static_cast<PipeConnection*>(context);
    connection->flags &= ~WritePending;
    if (error != ERROR_SUCCESS) {
        if (!connection->IsQuietEnd(error))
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
    // With a frame timeout the first byte is awaited on its own: until it
    // comes the peer is merely idle, and from then on the frame is timed.
    if (frameTimeout != 0) {
        io->Read(receiveBuffer, 1, this, OnFrameStarted);
        return;
    }
    headerStart = 0;
    io->Read(receiveBuffer, PipeFrameHeaderSize, this, OnHeaderRead);
}

bool PipeConnection::EndRead(DWORD error)
{
    flags &= ~ReadPending;
    if (error != ERROR_SUCCESS) {
        if (!IsQuietEnd(error))
            LogError("Failed ReadFile: %d", static_cast<int>(error));
        Close();
        return false;
    }
    if (closeRequested) {
        Close();
        return false;
    }
    return true;
}

void PipeConnection::OnFrameStarted(void* context, DWORD bytes, DWORD error)
{
    auto* connection = static_cast<PipeConnection*>(context);
    if (!connection->EndRead(error))
        return;
    connection->StartDeadline(connection->frameTimeout, OnFrameTimedOut);
    // The first byte already lies at the start of receiveBuffer, so the rest is read in behind it
    // and OnHeaderRead counts 1 + bytes against the header size.
    connection->headerStart = 1;
    connection->flags |= ReadPending;
    connection->io->Read(connection->receiveBuffer + 1, PipeFrameHeaderSize - 1, connection, OnHeaderRead);
}

void PipeConnection::OnFrameTimedOut(void* context)
{
    LogError("Pipe message not completed in time.");
    static_cast<PipeConnection*>(context)->Close();
}

void PipeConnection::OnHeaderRead(void* context, DWORD bytes, DWORD error)
{
    auto* connection = static_cast<PipeConnection*>(context);
    if (!connection->EndRead(error))
        return;
    if (connection->headerStart + bytes < PipeFrameHeaderSize) {
        LogError("Invalid pipe message header.");
        connection->Close();
        return;
    }
    // Decoded into its own member first, because the body is read over the header in the same
    // buffer.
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
    if (!connection->EndRead(error))
        return;
    if (bytes < connection->frame.bodyLength) {
        LogError("Incomplete pipe message.");
        connection->Close();
        return;
    }
    // Stopped before Receive, so the time a handler takes does not count against the frame.
    connection->StopDeadline();
    ByteBuffer body(connection->frame.bodyLength);
    if (connection->frame.bodyLength > 0)
        body.AppendData(connection->receiveBuffer, connection->frame.bodyLength);
    // Unknown, refused and malformed frames give no message and are skipped.
    if (const std::unique_ptr<PipeMessageBase> message = CreatePipeMessage(connection->frame.wireTypeId, body))
        connection->Receive(*message);
    connection->GetLoop().Call(connection, [](void* self) { static_cast<PipeConnection*>(self)->ReadHeader(); });
}

void PipeConnection::StartDeadline(DWORD milliseconds, AsyncIOLoop::Function passed)
{
    // If a timer is still pending it is kept, and its next check simply uses the new start and
    // length.
    deadlineStart = GetTickCount();
    deadlineLength = milliseconds;
    deadlinePassed = passed;
    if (!deadlineTimerPending) {
        deadlineTimerPending = true;
        GetLoop().AddTimer(this, this, CheckDeadline);
    }
}

void PipeConnection::StopDeadline()
{
    deadlinePassed = nullptr;
    if (deadlineTimerPending) {
        deadlineTimerPending = false;
        GetLoop().CancelTimers(this);
    }
}

// Polls instead of timing exactly, so a deadline passes at the first check at or after its length.
// Across the wrap, a start of 0xFFFFFF00 and a present tick of 0x00000100 give 0x200, or 512 ms.
void PipeConnection::CheckDeadline(void* context)
{
    auto* connection = static_cast<PipeConnection*>(context);
    connection->deadlineTimerPending = false;
    if (!connection->deadlinePassed)
        return;
    // Unsigned difference: right across the tick count's wrap.
    if (GetTickCount() - connection->deadlineStart < connection->deadlineLength) {
        connection->deadlineTimerPending = true;
        connection->GetLoop().AddTimer(connection, connection, CheckDeadline);
        return;
    }
    const AsyncIOLoop::Function passed = connection->deadlinePassed;
    // Cleared before the call, so that the function may start a new deadline without having it
    // erased on return.
    connection->deadlinePassed = nullptr;
    passed(connection);
}
