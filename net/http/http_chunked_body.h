// The chunked transfer coding of an HTTP reply body, taken apart as the
// bytes arrive: size lines (hexadecimal, extensions ignored), chunk data,
// the line end after each chunk, and after the last chunk the trailer
// section up to its empty line, so that a kept connection is left at the
// start of the next reply. Lines are capped; a line longer than
// HttpMaxChunkLineLength, or a trailer larger than HttpMaxTrailerSize, is
// refused.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t HttpMaxChunkLineLength = 4096;
constexpr size_t HttpMaxTrailerSize = 65536;

class HttpChunkedBody {
public:
    enum class Step {
        Data,     // dataLength bytes of chunk data at dataOffset
        NeedMore, // the held bytes are used up or hold only part of a line
        End,      // the last chunk and the trailer were read
        Bad,      // not a chunked body
    };

    struct Piece {
        Step step = Step::NeedMore;
        // Bytes at the start of the given ones that are done with: framing
        // and the data handed out. The rest must be given again, with more.
        size_t consumed = 0;
        size_t dataOffset = 0;
        size_t dataLength = 0;
    };

    // Works through the held bytes up to the next chunk data, the end of the
    // body, or the point where more bytes are needed.
    Piece Next(const char* data, size_t size);

private:
    enum class State { SizeLine, Data, DataEnd, Trailer, Ended };

    State state = State::SizeLine;
    std::uint64_t chunkLeft = 0;
    size_t trailerSize = 0;
};
