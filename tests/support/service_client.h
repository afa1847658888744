// A client of the service pipe for the system tests, the configuration
// utility's tests against the real service and the main job's driver
// (tests/programs/main_job.cpp): frames written and read one message at a
// time. A pipe read has no time limit of its own, as on Windows, so the
// client does overlapped I/O on a completion port of its own and cancels an
// operation that outlasts its limit: a test waiting for a message that never
// comes fails instead of hanging.
//
// Thread-safety: one thread at a time.
#pragma once

#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/io/completion_port.h"
#include "platform/pipes/named_pipe.h"
#include "runtime/pipe/pipe_message_frame.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/pipe_name.h"

#include <memory>

class ServiceClient {
public:
    static constexpr DWORD kDefaultLimit = 60000;

    // A client of the service pipe whose reads and writes wait at most
    // limit milliseconds (INFINITE: no limit); null while nobody serves the
    // pipe (GetLastError tells why).
    static std::unique_ptr<ServiceClient> Open(DWORD limit = kDefaultLimit)
    {
        HANDLE pipe = CreatePipeFileW(GetServicePipeName().wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe == INVALID_HANDLE_VALUE)
            return nullptr;
        std::unique_ptr<ServiceClient> client(new ServiceClient(pipe, limit));
        return client->port ? std::move(client) : nullptr;
    }

    ~ServiceClient()
    {
        CloseHandle(pipe);
        if (port)
            CloseHandle(port);
    }
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // False when the message could not be written.
    bool Send(const PipeMessageBase& message) const
    {
        ByteBuffer frame;
        return message.Serialize(frame) && Transfer(frame.GetData(), DWORD(frame.GetDataLen()), true);
    }

    // The next message; null at the end of the pipe or when it did not come
    // within the limit, and from then on.
    std::unique_ptr<PipeMessageBase> Read() const
    {
        char header[PipeFrameHeaderSize];
        if (!Transfer(header, sizeof header, false))
            return nullptr;
        const PipeFrameHeader frame = ReadPipeFrameHeader(header);
        ByteBuffer body;
        if (frame.bodyLength != 0 && !Transfer(body.GetWriteBuf(frame.bodyLength), frame.bodyLength, false))
            return nullptr;
        body.UngetWriteBuf(frame.bodyLength);
        return CreatePipeMessage(frame.wireTypeId, body);
    }

    // The next plain event with that code (others are skipped); null when
    // none comes.
    std::unique_ptr<PipeMessage> ReadEvent(PipeMessageCode code) const
    {
        while (std::unique_ptr<PipeMessageBase> message = Read()) {
            if (message->kind == PipeMessageKind::Plain && static_cast<PipeMessage&>(*message).code == code)
                return std::unique_ptr<PipeMessage>(static_cast<PipeMessage*>(message.release()));
        }
        return nullptr;
    }

private:
    ServiceClient(HANDLE pipe, DWORD limit)
        : pipe(pipe), port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0)), limit(limit)
    {
        if (port && !CreateIoCompletionPort(pipe, port, 0, 0)) {
            CloseHandle(port);
            port = nullptr;
        }
    }

    // One whole read or write, waited for at most the limit. A cancelled
    // operation may have moved part of a frame, so the stream is out of
    // step afterwards and every later operation fails.
    bool Transfer(void* buffer, DWORD count, bool writing) const
    {
        if (outOfStep)
            return false;
        OVERLAPPED operation{};
        const BOOL done = writing ? WritePipe(pipe, buffer, count, nullptr, &operation)
                                  : ReadPipe(pipe, buffer, count, nullptr, &operation);
        // An operation that fails at once delivers no packet.
        if (!done && GetLastError() != ERROR_IO_PENDING)
            return false;
        DWORD moved = 0;
        std::uintptr_t key = 0;
        OVERLAPPED* completed = nullptr;
        if (GetQueuedCompletionStatus(port, &moved, &key, &completed, limit))
            return true;
        if (completed)
            return false;
        // The buffer is the caller's: the operation's packet is taken before
        // it goes, whether the cancel or the data came first.
        outOfStep = true;
        CancelIo(pipe);
        GetQueuedCompletionStatus(port, &moved, &key, &completed, INFINITE);
        return false;
    }

    HANDLE pipe;
    HANDLE port;
    const DWORD limit;
    mutable bool outOfStep = false;
};
