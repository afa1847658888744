// One connection of a pipe thread: reads frames from its pipe handle and
// hands each message to OnMessage, and writes the messages queued for it,
// one frame per write. The client end (pipe_client_connection.h) and the
// server end (pipe_server_connection.h) supply Open, Send and OnMessage.
//
// Life: created (registered with its thread) → opening → started (a read
// and a write chain run) → closing (Close waits until no operation is
// outstanding; an operation that ends while closing closes again) →
// removed from its thread and deleted. Removal and deletion are deferred
// onto the loop, so a connection that closes inside a call stays valid
// until that call has returned, and calls already deferred for it see it
// closing and do nothing.
//
// Thread-safety: used on its thread's loop thread only.
#pragma once

#include "runtime/pipe/async_io_object_handle.h"
#include "runtime/pipe/pipe_connection_id.h"
#include "runtime/pipe/pipe_messages.h"

#include <deque>
#include <memory>

class AsyncIOLoop;
class PipeThread;

class PipeConnection {
public:
    // Registers the connection with its thread; it owns io.
    PipeConnection(PipeThread* thread, std::unique_ptr<AsyncIOObjectHandle> io);
    // Deletes the I/O object (closing the handle) and the messages not sent.
    virtual ~PipeConnection();
    PipeConnection(const PipeConnection&) = delete;
    PipeConnection& operator=(const PipeConnection&) = delete;

    // Creates or opens the handle and starts the connection once connected.
    virtual void Open() = 0;
    // Queues a copy of message for writing, when the connection takes messages.
    virtual void Send(const PipeMessageBase& message) = 0;
    // Closes once no operation is outstanding (see above).
    virtual void Close();
    // Clears the flags and starts the write and read chains.
    virtual void Start();
    // A received message, lent for the call.
    virtual void OnMessage(const PipeMessageBase& message) = 0;

    PipeConnectionId GetId() const { return id; }

protected:
    enum Flag : BYTE {
        ConnectPending = 1,
        WritePending = 2,
        ReadPending = 4,
    };

    PipeThread& GetThread() const { return *thread; }
    AsyncIOLoop& GetLoop() const;
    AsyncIOObjectHandle& GetIOObject() const { return *io; }
    // True once Close has been called.
    bool IsClosing() const { return closeRequested; }

    // Appends a copy of message to the outgoing queue and writes on.
    void Queue(const PipeMessageBase& message);
    // Writes the oldest queued message unless a write is outstanding.
    void WriteNext();
    // Reads the next frame's header.
    void ReadHeader();

    BYTE flags = 0;

private:
    static void OnHeaderRead(void* context, DWORD bytes, DWORD error);
    static void OnBodyRead(void* context, DWORD bytes, DWORD error);
    static void OnWritten(void* context, DWORD bytes, DWORD error);
    static void Destroy(void* context);
    // Closes after a failed read; 109 and 233 are a peer's normal end.
    void OnReadFailed(DWORD error);

    PipeThread* const thread;
    const PipeConnectionId id;
    const std::unique_ptr<AsyncIOObjectHandle> io;
    // Header and then body of the frame being read.
    BYTE receiveBuffer[PipeMessageBodyLimit];
    PipeFrameHeader frame;
    ByteBuffer sendBuffer;
    std::deque<std::unique_ptr<PipeMessageBase>> outgoing;
    bool closeRequested = false;
    bool destroyScheduled = false;
};
