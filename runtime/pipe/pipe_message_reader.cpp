/*
 * Reads typed fields from a borrowed byte range. Each read goes through Take, which checks the
 * range and moves the position, so fields must be read in the order they were written.
 */
#include "runtime/pipe/pipe_message_reader.h"

#include "runtime/pipe/pipe_message_frame.h"

#include "platform/drives/name_encoding.h"

#include <string_view>

BinaryReader::BinaryReader(const void* data, size_t size)
    : position(static_cast<const std::uint8_t*>(data)), end(static_cast<const std::uint8_t*>(data) + size)
{
}

const std::uint8_t* BinaryReader::Take(size_t byteCount)
{
    // Compared with what is left rather than by advancing first, so a length such as 0xFFFFFFFF
    // cannot move the pointer out of range; position is unchanged when this throws.
    if (byteCount > GetRemaining())
        throw InputPastEndException();
    const std::uint8_t* start = position;
    position += byteCount;
    return start;
}

std::int32_t BinaryReader::ReadInt32()
{
    return std::int32_t(ReadUInt32());
}

std::uint32_t BinaryReader::ReadUInt32()
{
    return ReadPipeUInt32(Take(4));
}

std::int64_t BinaryReader::ReadInt64()
{
    return std::int64_t(ReadPipeUInt64(Take(8)));
}

std::uint8_t BinaryReader::ReadByte()
{
    return *Take(1);
}

wxString BinaryReader::ReadString(size_t byteCount)
{
    // Take runs before the UTF-8 check, so invalid text still uses up its bytes and the next field
    // starts in the right place.
    const std::string_view bytes(reinterpret_cast<const char*>(Take(byteCount)), byteCount);
    // The base library would take encoded surrogates and code points past
    // U+10FFFF, and assert when the text is encoded again.
    if (byteCount == 0 || !IsValidUtf8(bytes))
        return wxString();
    return wxString::FromUTF8(bytes.data(), bytes.size());
}

ByteBuffer BinaryReader::ReadBytes(size_t byteCount)
{
    const std::uint8_t* bytes = Take(byteCount);
    ByteBuffer buffer;
    if (byteCount > 0)
        buffer.AppendData(bytes, byteCount);
    return buffer;
}
