// Private to the message classes: the body writer that every Serialize
// uses, and the per-class parsers that only CreatePipeMessage calls.
#pragma once

#include "runtime/pipe/pipe_messages.h"

#include <string>

// Collects a body field by field, little-endian, then writes the frame.
class PipeMessageBodyWriter {
public:
    void WriteInt32(std::int32_t value);
    void WriteUInt32(std::uint32_t value);
    void WriteInt64(std::int64_t value);
    void WriteByte(std::uint8_t value);
    void WriteBytes(const void* data, size_t size);
    void WriteBytes(const std::string& bytes) { WriteBytes(bytes.data(), bytes.size()); }
    void WriteBytes(const ByteBuffer& bytes) { WriteBytes(bytes.GetData(), bytes.GetDataLen()); }

    // Replaces the buffer's contents with header and body; a body over the
    // limit is logged and leaves the buffer empty (false).
    bool WriteFrame(std::uint32_t wireTypeId, ByteBuffer& buffer) const;

private:
    std::string body;
};

// The UTF-8 bytes that stand for a text on the wire.
std::string EncodePipeText(const wxString& text);

// A buffer with its own copy of the bytes (ByteBuffer copies share them).
ByteBuffer CopyByteBuffer(const ByteBuffer& bytes);

// Wire lengths are 32-bit; bodies are far below that (WriteFrame refuses
// anything over the body limit), so the narrowing never loses a length that
// is sent.
inline std::uint32_t WireLength(size_t size) { return std::uint32_t(size); }

std::unique_ptr<PipeMessageBase> ParsePipeMessage(std::uint32_t code, const ByteBuffer& body);
std::unique_ptr<PipeMessageBase> ParseStatePipeMessage(const ByteBuffer& body);
std::unique_ptr<PipeMessageBase> ParseUpdatePipeMessage(const ByteBuffer& body);
std::unique_ptr<PipeMessageBase> ParseLoginPipeMessage(const ByteBuffer& body);
std::unique_ptr<PipeMessageBase> ParseLoginResultPipeMessage(const ByteBuffer& body);
std::unique_ptr<PipeMessageBase> ParseEncryptionPipeMessage(const ByteBuffer& body);
std::unique_ptr<PipeMessageBase> ParseLoginTokenResultPipeMessage(const ByteBuffer& body);
std::unique_ptr<PipeMessageBase> ParseSetProxyAuthInfoPipeMessage(const ByteBuffer& body);
std::unique_ptr<PipeMessageBase> ParseSetNetworkSharePasswordPipeMessage(const ByteBuffer& body);

// Runs read over a reader of the body; a read past the end gives null.
template <typename Read>
std::unique_ptr<PipeMessageBase> ParseBody(const ByteBuffer& body, Read read)
{
    BinaryReader reader(body.GetData(), body.GetDataLen());
    try {
        return read(reader);
    } catch (const BinaryReader::InputPastEndException&) {
        return nullptr;
    }
}
