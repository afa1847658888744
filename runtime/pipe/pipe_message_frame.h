// The frame in which every pipe message travels, in both directions:
//
//   offset 0  4 bytes  wire type id (unsigned)
//   offset 4  4 bytes  body length (unsigned), at most 4096
//   offset 8  body     laid out by the message class of the wire type id
//
// All integers on the pipe are little-endian whatever the host, and are
// assembled byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr size_t PipeFrameHeaderSize = 8;
// A receiver refuses (and closes the connection on) any longer body; senders
// never produce one.
inline constexpr std::uint32_t PipeMessageBodyLimit = 4096;

struct PipeFrameHeader {
    std::uint32_t wireTypeId = 0;
    std::uint32_t bodyLength = 0;
};

// REQUIRES: bytes holds PipeFrameHeaderSize bytes.
PipeFrameHeader ReadPipeFrameHeader(const void* bytes);
// REQUIRES: bytes has room for PipeFrameHeaderSize bytes.
void WritePipeFrameHeader(const PipeFrameHeader& header, void* bytes);

// True when a body of this length may be read and parsed.
bool IsPipeMessageBodyLengthAllowed(std::uint64_t bodyLength);

// Little-endian fields of a body.
std::uint32_t ReadPipeUInt32(const std::uint8_t* bytes);
std::uint64_t ReadPipeUInt64(const std::uint8_t* bytes);
void WritePipeUInt32(std::uint32_t value, std::uint8_t* bytes);
void WritePipeUInt64(std::uint64_t value, std::uint8_t* bytes);
