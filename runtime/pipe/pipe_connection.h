// One connection of a pipe thread: reads frames from its pipe handle and
// hands each message to OnMessage, and writes the messages queued for it,
// the frames queued while a write was outstanding joined into the next one
// (readers take frames from the stream by their headers). The client end (pipe_client_connection.h) and the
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
// Bounds: messages are framed when queued, and a peer that leaves more than
// OutgoingLimit bytes of frames unread has its connection closed (logged).
// With a frame timeout set, a frame whose first byte has come must be
// complete within that time, or the connection is closed (logged); the
// wait for a frame to begin has no limit.
//
// Thread-safety: used on its thread's loop thread only.
#pragma once

#include "runtime/pipe/async_io_loop.h"
#include "runtime/pipe/async_io_object_handle.h"
#include "runtime/pipe/pipe_connection_id.h"
#include "runtime/pipe/pipe_messages.h"

#include <deque>
#include <memory>

class PipeThread;

class PipeConnection {
public:
    // Bytes of frames queued for a peer that does not read, at most.
    static constexpr size_t OutgoingLimit = 1 << 20;
    // Queued frames are joined into writes of at most this many bytes (a
    // larger frame goes alone).
    static constexpr size_t WriteBatchLimit = 1 << 16;

    // Registers the connection with its thread; it owns io.
    PipeConnection(PipeThread* thread, std::unique_ptr<AsyncIOObjectHandle> io);
    // Deletes the I/O object (closing the handle) and the frames not sent.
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

    // Frames message and queues it, then writes on; closes the connection
    // when the queue would pass OutgoingLimit.
    void Queue(const PipeMessageBase& message);
    // Writes the oldest queued frames unless a write is outstanding.
    void WriteNext();
    // Reads the next frame's header.
    void ReadHeader();
    // Limits the time from a frame's first byte to its end (0: no limit).
    // REQUIRES: before Start.
    void SetFrameTimeout(DWORD milliseconds) { frameTimeout = milliseconds; }

    // Calls passed(this) once milliseconds have passed, unless StopDeadline
    // or Close comes first. One deadline at a time; it is checked on a loop
    // timer owned by the connection, so no other timer of the connection
    // may be pending meanwhile.
    void StartDeadline(DWORD milliseconds, AsyncIOLoop::Function passed);
    void StopDeadline();

    // Hands a received message to OnMessage; a subclass may look at it first.
    virtual void Receive(const PipeMessageBase& message) { OnMessage(message); }

    BYTE flags = 0;

private:
    static void OnFrameStarted(void* context, DWORD bytes, DWORD error);
    static void OnHeaderRead(void* context, DWORD bytes, DWORD error);
    static void OnBodyRead(void* context, DWORD bytes, DWORD error);
    static void OnWritten(void* context, DWORD bytes, DWORD error);
    static void OnFrameTimedOut(void* context);
    static void CheckDeadline(void* context);
    static void Destroy(void* context);
    // Ends a read: false, and the connection closing, when the read failed
    // (logged, unless it is a peer's normal end, 109 or 233, or an operation
    // that Close aborted) or Close has been called meanwhile.
    bool EndRead(DWORD error);
    bool IsQuietEnd(DWORD error) const;

    PipeThread* const thread;
    const PipeConnectionId id;
    const std::unique_ptr<AsyncIOObjectHandle> io;
    // Header and then body of the frame being read.
    BYTE receiveBuffer[PipeMessageBodyLimit];
    PipeFrameHeader frame;
    // Header bytes read before the rest: 1 when the first byte is read alone.
    DWORD headerStart = 0;
    DWORD frameTimeout = 0;
    // The frames being written.
    ByteBuffer sendBuffer;
    std::deque<ByteBuffer> outgoing;
    size_t outgoingBytes = 0;
    // The deadline: its start tick, length and what is called when it passes.
    DWORD deadlineStart = 0;
    DWORD deadlineLength = 0;
    AsyncIOLoop::Function deadlinePassed = nullptr;
    bool deadlineTimerPending = false;
    bool closeRequested = false;
    bool destroyScheduled = false;
};
