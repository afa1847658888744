/*
 * Decodes an HTTP chunked body step by step from whatever bytes have arrived. Next runs a state
 * machine from size line to data to the line end behind it, and after the chunk of size 0 through
 * the trailer to the end. It copies nothing: data is reported as an offset and length in the
 * caller's buffer. The caller drops the consumed bytes and passes the rest again, with more
 * appended when no step could be completed.
 */
#include "net/http/http_chunked_body.h"

#include <algorithm>
#include <cstring>

namespace {

// Fifteen hexadecimal digits keep a chunk size within a signed 64-bit count.
constexpr size_t maxSizeDigits = 15;

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The size at the start of a size line, behind blanks; anything after the
// digits (extensions) is ignored. False without a digit or with too many.
bool ParseChunkSize(const char* line, size_t length, std::uint64_t& size)
{
    size_t position = 0;
    while (position < length && (line[position] == ' ' || line[position] == '\t'))
        ++position;
    const size_t start = position;
    std::uint64_t value = 0;
    for (; position < length && HexValue(line[position]) >= 0; ++position) {
        // Refuses the sixteenth digit before it is added; leading zeros count as digits too.
        if (position - start == maxSizeDigits)
            return false;
        value = value * 16 + std::uint64_t(HexValue(line[position]));
    }
    size = value;
    return position > start;
}

} // namespace

HttpChunkedBody::Piece HttpChunkedBody::Next(const char* data, size_t size)
{
    Piece piece;
    // A reference, so that each advance below is reported to the caller, including line ends
    // passed before running out of input.
    size_t& position = piece.consumed;
    for (;;) {
        const char* rest = data + position;
        const size_t restSize = size - position;
        switch (state) {
        case State::Data: {
            if (restSize == 0)
                return piece;
            // The minimum is taken in 64 bits, as a chunk may be larger than size_t can hold; the
            // result never exceeds restSize, so the cast loses nothing.
            const size_t taken = size_t(std::min<std::uint64_t>(restSize, chunkLeft));
            chunkLeft -= taken;
            if (chunkLeft == 0)
                state = State::DataEnd;
            piece.step = Step::Data;
            piece.dataOffset = position;
            piece.dataLength = taken;
            position += taken;
            return piece;
        }
        case State::DataEnd:
            // A lone "\\r" is left unconsumed, since only the next byte tells whether it belongs
            // to a line end.
            if (restSize == 0 || (rest[0] == '\r' && restSize == 1))
                return piece;
            if (rest[0] == '\n') {
                position += 1;
            } else if (rest[0] == '\r' && rest[1] == '\n') {
                position += 2;
            } else {
                piece.step = Step::Bad;
                return piece;
            }
            state = State::SizeLine;
            break;
        case State::SizeLine:
        case State::Trailer: {
            const void* found = std::memchr(rest, '\n', std::min(restSize, HttpMaxChunkLineLength));
            if (!found) {
                // A partial line is not consumed and is searched again from its start next time.
                // Once the limit is reached without a line end, waiting for more would not help.
                if (restSize >= HttpMaxChunkLineLength)
                    piece.step = Step::Bad;
                return piece;
            }
            const size_t lineLength = size_t(static_cast<const char*>(found) - rest);
            // Lines may end in "\\r\\n" or just "\\n". For "1a;x=1\\r\\n" the line length is 7 and
            // the text length 6; 8 bytes are consumed and the chunk size is 26.
            const size_t textLength = lineLength > 0 && rest[lineLength - 1] == '\r' ? lineLength - 1 : lineLength;
            position += lineLength + 1;
            if (state == State::SizeLine) {
                if (!ParseChunkSize(rest, textLength, chunkLeft)) {
                    piece.step = Step::Bad;
                    return piece;
                }
                // Data is entered only with a size above zero, so it always has at least one byte
                // to deliver.
                state = chunkLeft == 0 ? State::Trailer : State::Data;
            } else if (textLength == 0) {
                state = State::Ended;
                piece.step = Step::End;
                return piece;
            } else if ((trailerSize += lineLength + 1) > HttpMaxTrailerSize) {
                piece.step = Step::Bad;
                return piece;
            }
            break;
        }
        case State::Ended:
            // Consumes nothing more; bytes behind the body stay with the caller.
            piece.step = Step::End;
            return piece;
        }
    }
}
