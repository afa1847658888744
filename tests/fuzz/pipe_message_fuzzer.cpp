// libFuzzer target: reads its input as a stream of frames the way a pipe
// connection does (header, length check, body, factory) and checks every
// message it gets: a clone serialises to the same frame, and that frame
// parses back to a message that serialises to it again.
#include "runtime/log/log.h"
#include "runtime/pipe/pipe_messages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

// The message sources log through this; the fuzzer is built without the log
// file module.
void WriteLogMessage(wxLogLevel, const wxString&) {}

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

std::string Bytes(const ByteBuffer& buffer)
{
    return std::string(static_cast<const char*>(buffer.GetData()), buffer.GetDataLen());
}

void CheckRoundTrip(const PipeMessageBase& message)
{
    ByteBuffer frame;
    if (!message.Serialize(frame)) {
        // A parsed body may grow by its optional parts beyond the limit.
        Require(frame.GetDataLen() == 0);
        return;
    }
    Require(frame.GetDataLen() >= PipeFrameHeaderSize);

    ByteBuffer cloneFrame;
    Require(message.Clone()->Serialize(cloneFrame));
    Require(Bytes(cloneFrame) == Bytes(frame));

    const auto* bytes = static_cast<const std::uint8_t*>(frame.GetData());
    const PipeFrameHeader header = ReadPipeFrameHeader(bytes);
    Require(header.bodyLength == frame.GetDataLen() - PipeFrameHeaderSize);
    ByteBuffer body;
    body.AppendData(bytes + PipeFrameHeaderSize, header.bodyLength);
    const auto parsed = CreatePipeMessage(header.wireTypeId, body);
    Require(parsed != nullptr);
    Require(parsed->kind == message.kind);
    ByteBuffer again;
    Require(parsed->Serialize(again));
    Require(Bytes(again) == Bytes(frame));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    while (size >= PipeFrameHeaderSize) {
        const PipeFrameHeader header = ReadPipeFrameHeader(data);
        data += PipeFrameHeaderSize;
        size -= PipeFrameHeaderSize;
        // A connection closes on a long or incomplete body.
        if (!IsPipeMessageBodyLengthAllowed(header.bodyLength) || header.bodyLength > size)
            break;
        ByteBuffer body;
        if (header.bodyLength > 0)
            body.AppendData(data, header.bodyLength);
        data += header.bodyLength;
        size -= header.bodyLength;
        if (const auto message = CreatePipeMessage(header.wireTypeId, body))
            CheckRoundTrip(*message);
    }
    return 0;
}
