// A client of the service pipe for the system tests, the configuration
// utility's tests against the real service and the main job's driver
// (tests/programs/main_job.cpp): frames written and read on the pipe's
// socket, one message at a time.
#pragma once

#include "platform/files/files.h"
#include "platform/pipes/named_pipe.h"
#include "runtime/pipe/pipe_messages.h"

#include <memory>
#include <sys/socket.h>
#include <sys/time.h>

// A connection to the service pipe; reads wait at most 60 s.
class ServiceClient {
public:
    explicit ServiceClient(HANDLE pipe) : pipe(pipe)
    {
        const timeval limit{60, 0};
        setsockopt(GetHandleDescriptor(pipe), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~ServiceClient()
    {
        if (pipe != INVALID_HANDLE_VALUE)
            CloseHandle(pipe);
    }
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // False when the message could not be written.
    bool Send(const PipeMessageBase& message) const
    {
        ByteBuffer frame;
        DWORD written = 0;
        return message.Serialize(frame) &&
               WritePipe(pipe, frame.GetData(), DWORD(frame.GetDataLen()), &written, nullptr);
    }

    // The next message; null at the end of the pipe or after 60 s.
    std::unique_ptr<PipeMessageBase> Read() const
    {
        char header[PipeFrameHeaderSize];
        DWORD read = 0;
        if (!ReadPipe(pipe, header, sizeof header, &read, nullptr))
            return nullptr;
        const PipeFrameHeader frame = ReadPipeFrameHeader(header);
        ByteBuffer body;
        if (frame.bodyLength != 0 &&
            !ReadPipe(pipe, body.GetWriteBuf(frame.bodyLength), frame.bodyLength, &read, nullptr))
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
    HANDLE pipe;
};
