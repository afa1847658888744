/*
 * Builds plain messages and converts them to and from their wire form. The short constructors all
 * delegate to the full one, with zero or empty text for what they leave out. Serialize and
 * ParsePipeMessage must agree on the order and width of the fields, so a change to one needs the
 * same change in the other.
 */
#include "runtime/pipe/pipe_message_body.h"

PipeMessage::PipeMessage(PipeMessageCode code) : PipeMessage(code, 0, 0, 0, wxString()) {}

// The argument's type picks the field: a plain 5 is stored in value, while std::int64_t(5) goes to
// value64 through the overload below.
PipeMessage::PipeMessage(PipeMessageCode code, std::int32_t value) : PipeMessage(code, value, 0, 0, wxString()) {}

PipeMessage::PipeMessage(PipeMessageCode code, std::int64_t value64) : PipeMessage(code, 0, value64, 0, wxString())
{
}

PipeMessage::PipeMessage(PipeMessageCode code, const wxString& text) : PipeMessage(code, 0, 0, 0, text) {}

PipeMessage::PipeMessage(PipeMessageCode code, std::int64_t value64, std::int32_t value2)
    : PipeMessage(code, 0, value64, value2, wxString())
{
}

PipeMessage::PipeMessage(PipeMessageCode code, std::int32_t value, std::int64_t value64, std::int32_t value2,
                         const wxString& text)
    : PipeMessageBase(PipeMessageKind::Plain), code(code), value(value), value64(value64), value2(value2), text(text)
{
}

bool PipeMessage::Serialize(ByteBuffer& buffer) const
{
    const std::string textBytes = EncodePipeText(text);
    PipeMessageBodyWriter writer;
    writer.WriteInt32(value);
    writer.WriteInt64(value64);
    writer.WriteInt32(value2);
    // The length counts encoded bytes, not characters, so it is taken from textBytes and not from
    // text.
    writer.WriteUInt32(WireLength(textBytes.size()));
    writer.WriteBytes(textBytes);
    return writer.WriteFrame(std::uint32_t(code), buffer);
}

std::unique_ptr<PipeMessageBase> PipeMessage::Clone() const
{
    return std::make_unique<PipeMessage>(*this);
}

std::unique_ptr<PipeMessageBase> ParsePipeMessage(std::uint32_t code, const ByteBuffer& body)
{
    return ParseBody(body, [code](BinaryReader& reader) {
        // Each field is read in its own statement because C++ leaves the evaluation order of
        // function arguments open; reads placed directly in the make_unique call could take the
        // fields in the wrong order.
        const std::int32_t value = reader.ReadInt32();
        const std::int64_t value64 = reader.ReadInt64();
        const std::int32_t value2 = reader.ReadInt32();
        const wxString text = reader.ReadString(reader.ReadUInt32());
        return std::make_unique<PipeMessage>(PipeMessageCode(code), value, value64, value2, text);
    });
}
