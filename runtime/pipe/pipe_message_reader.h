// BinaryReader: reads the fields of a received message body in order. Every
// read first checks that enough bytes remain and otherwise throws
// InputPastEndException, so a parser reads a body of variable shape
// straight through and turns a short body into "no message" in one place.
#pragma once

#include "runtime/text/byte_buffer.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class BinaryReader {
public:
    class InputPastEndException : public std::runtime_error {
    public:
        InputPastEndException() : std::runtime_error("Input past end of buffer") {}
    };

    // The reader borrows the bytes; they must outlive it.
    BinaryReader(const void* data, size_t size);

    std::int32_t ReadInt32();
    std::uint32_t ReadUInt32();
    std::int64_t ReadInt64();
    std::uint8_t ReadByte();
    // The next byteCount bytes decoded as UTF-8; invalid UTF-8 gives an
    // empty string.
    wxString ReadString(size_t byteCount);
    // A new buffer holding a copy of the next byteCount bytes.
    ByteBuffer ReadBytes(size_t byteCount);

    size_t GetRemaining() const { return size_t(end - position); }

private:
    // Returns the current position and moves past byteCount bytes.
    const std::uint8_t* Take(size_t byteCount);

    const std::uint8_t* position;
    const std::uint8_t* end;
};
