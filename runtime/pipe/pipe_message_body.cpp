/*
 * Builds a message body in memory and wraps it into a frame. The integer writers encode into a
 * small local array and pass it to WriteBytes, which appends to the private string, so fields lie
 * in call order. WriteFrame belongs after the last field, because the header carries the final
 * body length.
 */
#include "runtime/pipe/pipe_message_body.h"

#include "runtime/log/log.h"

void PipeMessageBodyWriter::WriteInt32(std::int32_t value)
{
    WriteUInt32(std::uint32_t(value));
}

void PipeMessageBodyWriter::WriteUInt32(std::uint32_t value)
{
    std::uint8_t bytes[4];
    WritePipeUInt32(value, bytes);
    WriteBytes(bytes, sizeof bytes);
}

void PipeMessageBodyWriter::WriteInt64(std::int64_t value)
{
    std::uint8_t bytes[8];
    WritePipeUInt64(std::uint64_t(value), bytes);
    WriteBytes(bytes, sizeof bytes);
}

void PipeMessageBodyWriter::WriteByte(std::uint8_t value)
{
    body.push_back(char(value));
}

void PipeMessageBodyWriter::WriteBytes(const void* data, size_t size)
{
    if (size > 0)
        body.append(static_cast<const char*>(data), size);
}

bool PipeMessageBodyWriter::WriteFrame(std::uint32_t wireTypeId, ByteBuffer& buffer) const
{
    // Emptied before the length check, so a refused body leaves no earlier frame behind.
    buffer.SetDataLen(0);
    if (!IsPipeMessageBodyLengthAllowed(body.size())) {
        LogError("Pipe message too long to send: type %u, %zu bytes.", wireTypeId, body.size());
        return false;
    }
    const size_t frameLength = PipeFrameHeaderSize + body.size();
    auto* frame = static_cast<std::uint8_t*>(buffer.GetWriteBuf(frameLength));
    WritePipeFrameHeader(PipeFrameHeader{wireTypeId, WireLength(body.size())}, frame);
    body.copy(reinterpret_cast<char*>(frame + PipeFrameHeaderSize), body.size());
    buffer.UngetWriteBuf(frameLength);
    return true;
}

std::string EncodePipeText(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

ByteBuffer CopyByteBuffer(const ByteBuffer& bytes)
{
    // Appending to a fresh buffer gives the copy its own storage; empty input gives an empty
    // buffer.
    ByteBuffer copy;
    if (bytes.GetDataLen() > 0)
        copy.AppendData(bytes.GetData(), bytes.GetDataLen());
    return copy;
}
