/*
 * Encodes and decodes a snapshot of strings, 64-bit values and flags. The body starts with the two
 * counts and the flags, followed by the values, the table of string lengths and then the string
 * bytes. The parser checks the received counts and lengths against the bytes left before it relies
 * on them, and gives null when they do not fit.
 */
#include "runtime/pipe/pipe_message_body.h"

#include <utility>

StatePipeMessage::StatePipeMessage() : PipeMessageBase(PipeMessageKind::State) {}

StatePipeMessage::StatePipeMessage(std::vector<wxString> strings, std::vector<std::int64_t> values,
                                   std::uint32_t flags)
    : PipeMessageBase(PipeMessageKind::State), strings(std::move(strings)), values(std::move(values)), flags(flags)
{
}

bool StatePipeMessage::Serialize(ByteBuffer& buffer) const
{
    // The texts are encoded up front, because the whole table of their lengths goes out before the
    // first text.
    std::vector<std::string> stringBytes;
    stringBytes.reserve(strings.size());
    for (const wxString& text : strings)
        stringBytes.push_back(EncodePipeText(text));

    PipeMessageBodyWriter writer;
    // Strings "a" and "bc" with one value give 12 + 8 + 8 + 3 = 31 bytes.
    writer.WriteUInt32(WireLength(strings.size()));
    writer.WriteUInt32(WireLength(values.size()));
    writer.WriteUInt32(flags);
    for (std::int64_t value : values)
        writer.WriteInt64(value);
    for (const std::string& bytes : stringBytes)
        writer.WriteUInt32(WireLength(bytes.size()));
    for (const std::string& bytes : stringBytes)
        writer.WriteBytes(bytes);
    return writer.WriteFrame(PipeWireType::State, buffer);
}

std::unique_ptr<PipeMessageBase> StatePipeMessage::Clone() const
{
    return std::make_unique<StatePipeMessage>(*this);
}

std::unique_ptr<PipeMessageBase> ParseStatePipeMessage(const ByteBuffer& body)
{
    return ParseBody(body, [](BinaryReader& reader) -> std::unique_ptr<PipeMessageBase> {
        const std::uint32_t stringCount = reader.ReadUInt32();
        // The counts are widened to 64 bits for the size test below: 0x20000000 values times 8
        // would wrap to 0 in 32 bits.
        const std::uint32_t valueCount = reader.ReadUInt32();
        const std::uint32_t flags = reader.ReadUInt32();
        // Both tables must fit before anything is allocated for them.
        if (reader.GetRemaining() < 8 * std::uint64_t(valueCount) + 4 * std::uint64_t(stringCount))
            return nullptr;

        std::vector<std::int64_t> values(valueCount);
        for (std::int64_t& value : values)
            value = reader.ReadInt64();
        std::vector<std::uint32_t> lengths(stringCount);
        // Summed in 64 bits, since a few large 32-bit lengths could otherwise wrap and pass the
        // check.
        std::uint64_t totalLength = 0;
        for (std::uint32_t& length : lengths) {
            length = reader.ReadUInt32();
            totalLength += length;
        }
        if (reader.GetRemaining() < totalLength)
            return nullptr;

        std::vector<wxString> strings;
        strings.reserve(stringCount);
        for (std::uint32_t length : lengths)
            strings.push_back(reader.ReadString(length));
        return std::make_unique<StatePipeMessage>(std::move(strings), std::move(values), flags);
    });
}
