/*
 * Converts integers and the eight-byte frame header to and from little-endian bytes with shifts,
 * so host byte order and alignment do not matter. The 64-bit and header functions are built on the
 * 32-bit pair; callers provide the room, as the pointers come without a size.
 */
#include "runtime/pipe/pipe_message_frame.h"

std::uint32_t ReadPipeUInt32(const std::uint8_t* bytes)
{
    // Each byte is widened before shifting; a plain byte would promote to signed int, and 0x80 <<
    // 24 does not fit there.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

std::uint64_t ReadPipeUInt64(const std::uint8_t* bytes)
{
    return std::uint64_t(ReadPipeUInt32(bytes)) | std::uint64_t(ReadPipeUInt32(bytes + 4)) << 32;
}

void WritePipeUInt32(std::uint32_t value, std::uint8_t* bytes)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = std::uint8_t(value >> (8 * i));
}

void WritePipeUInt64(std::uint64_t value, std::uint8_t* bytes)
{
    WritePipeUInt32(std::uint32_t(value), bytes);
    WritePipeUInt32(std::uint32_t(value >> 32), bytes + 4);
}

PipeFrameHeader ReadPipeFrameHeader(const void* bytes)
{
    const auto* data = static_cast<const std::uint8_t*>(bytes);
    return PipeFrameHeader{ReadPipeUInt32(data), ReadPipeUInt32(data + 4)};
}

void WritePipeFrameHeader(const PipeFrameHeader& header, void* bytes)
{
    auto* data = static_cast<std::uint8_t*>(bytes);
    WritePipeUInt32(header.wireTypeId, data);
    WritePipeUInt32(header.bodyLength, data + 4);
}

bool IsPipeMessageBodyLengthAllowed(std::uint64_t bodyLength)
{
    return bodyLength <= PipeMessageBodyLimit;
}
