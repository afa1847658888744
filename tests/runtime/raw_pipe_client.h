// Raw clients of the service pipe for the transport tests: blocking pipe
// handles that write and read frames byte for byte, beside the transport
// under test rather than through it.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/pipe_name.h"

#include "platform/files/files.h"
#include "platform/pipes/named_pipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

inline std::string FrameBytes(const PipeMessageBase& message)
{
    ByteBuffer frame;
    EXPECT_TRUE(message.Serialize(frame));
    return std::string(static_cast<const char*>(frame.GetData()), frame.GetDataLen());
}

inline std::string HeaderBytes(std::uint32_t wireTypeId, std::uint32_t bodyLength)
{
    char header[PipeFrameHeaderSize];
    WritePipeFrameHeader(PipeFrameHeader{wireTypeId, bodyLength}, header);
    return std::string(header, sizeof header);
}

// A client of the service pipe, once the server listens.
inline HANDLE OpenServicePipe()
{
    HANDLE client;
    while ((client = CreatePipeFileW(GetServicePipeName().wc_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, 0, nullptr)) == INVALID_HANDLE_VALUE)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return client;
}

inline void WriteBytes(HANDLE client, const std::string& bytes)
{
    DWORD written = 0;
    EXPECT_TRUE(WritePipe(client, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
}

// The next message, or null at the end of the pipe (GetLastError tells why).
inline std::unique_ptr<PipeMessageBase> ReadMessage(HANDLE client)
{
    char header[PipeFrameHeaderSize];
    DWORD read = 0;
    if (!ReadPipe(client, header, sizeof header, &read, nullptr))
        return nullptr;
    const PipeFrameHeader frame = ReadPipeFrameHeader(header);
    std::string body(frame.bodyLength, '\0');
    if (!body.empty() && !ReadPipe(client, body.data(), frame.bodyLength, &read, nullptr))
        return nullptr;
    ByteBuffer bytes;
    if (!body.empty())
        bytes.AppendData(body.data(), body.size());
    return CreatePipeMessage(frame.wireTypeId, bytes);
}

inline bool IsMessage(const std::unique_ptr<PipeMessageBase>& message, PipeMessageKind kind)
{
    return message && message->kind == kind;
}
