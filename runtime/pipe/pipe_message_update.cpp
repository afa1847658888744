/*
 * Encodes and decodes an update message: a 64-bit version, a yes/no value and a text with its byte
 * length ahead of it. The parser reads the fields in the order Serialize writes them, and
 * ParseBody turns a short body into null.
 */
#include "runtime/pipe/pipe_message_body.h"

UpdatePipeMessage::UpdatePipeMessage() : PipeMessageBase(PipeMessageKind::Update) {}

UpdatePipeMessage::UpdatePipeMessage(std::int64_t version, bool required, const wxString& text)
    : PipeMessageBase(PipeMessageKind::Update), version(version), required(required), text(text)
{
}

bool UpdatePipeMessage::Serialize(ByteBuffer& buffer) const
{
    const std::string textBytes = EncodePipeText(text);
    PipeMessageBodyWriter writer;
    // The version travels as its low and then its high 32-bit half.
    writer.WriteUInt32(std::uint32_t(std::uint64_t(version)));
    // Version 0x100000002 travels as 2, then 1; the cast to unsigned makes the shift bring in
    // zeros.
    writer.WriteUInt32(std::uint32_t(std::uint64_t(version) >> 32));
    writer.WriteInt32(required ? 1 : 0);
    writer.WriteUInt32(WireLength(textBytes.size()));
    writer.WriteBytes(textBytes);
    return writer.WriteFrame(PipeWireType::Update, buffer);
}

std::unique_ptr<PipeMessageBase> UpdatePipeMessage::Clone() const
{
    return std::make_unique<UpdatePipeMessage>(*this);
}

std::unique_ptr<PipeMessageBase> ParseUpdatePipeMessage(const ByteBuffer& body)
{
    return ParseBody(body, [](BinaryReader& reader) {
        const std::uint64_t low = reader.ReadUInt32();
        // Held in 64 bits, because shifting a 32-bit value by 32 is undefined.
        const std::uint64_t high = reader.ReadUInt32();
        const bool required = reader.ReadInt32() != 0;
        const wxString text = reader.ReadString(reader.ReadUInt32());
        return std::make_unique<UpdatePipeMessage>(std::int64_t(high << 32 | low), required, text);
    });
}
