/*
 * Splits a byte stream into lines inside one growing buffer. ReadLine searches the bytes between
 * offset and buffered for a line feed and reads more only when there is none, first moving the
 * partial line to the front. Once failed or tooLong is set, later calls return null.
 */
#include "stores/manifest/line_reader.h"

#include <cstring>

namespace {

constexpr std::size_t kInitialBufferSize = 65536;

} // namespace

LineReader::LineReader(wxInputStream& stream, std::size_t maxLineLength)
    : stream(stream), maxLineLength(maxLineLength), buffer(kInitialBufferSize)
{
}

char* LineReader::ReadLine(std::size_t& length)
{
    if (failed || tooLong)
        return nullptr;
    std::size_t searchFrom = offset;
    for (;;) {
        char* const line = buffer.data() + offset;
        auto* lineFeed = static_cast<char*>(std::memchr(buffer.data() + searchFrom, '\n', buffered - searchFrom));
        if (lineFeed) {
            *lineFeed = '\0';
            offset = static_cast<std::size_t>(lineFeed - buffer.data()) + 1;
            length = static_cast<std::size_t>(lineFeed - line);
            if (length > 0 && line[length - 1] == '\r')
                line[--length] = '\0';
            // One read can bring in an overlong line whole, so the limit is checked here too.
            if (length > maxLineLength) {
                tooLong = true;
                return nullptr;
            }
            return line;
        }
        // Also what a last line without line feed can hold.
        if (buffered - offset > maxLineLength) {
            tooLong = true;
            return nullptr;
        }
        if (offset != 0) {
            std::memmove(buffer.data(), line, buffered - offset);
            buffered -= offset;
            offset = 0;
        } else if (buffered + 1 >= buffer.size()) {
            // With 65535 bytes buffered only the terminator's place is left; without doubling to
            // 131072 the read would ask for zero bytes and look like the end.
            buffer.resize(buffer.size() * 2);
        }
        // Bytes before this point hold no line feed, so they are not searched again.
        searchFrom = buffered;
        // One byte stays free for the terminator of a last line.
        const std::chrono::steady_clock::time_point readStart = std::chrono::steady_clock::now();
        stream.Read(buffer.data() + buffered, buffer.size() - 1 - buffered);
        readingTime += std::chrono::steady_clock::now() - readStart;
        const std::size_t got = stream.LastRead();
        if (got == 0) {
            const wxStreamError error = stream.GetLastError();
            if (error != wxSTREAM_NO_ERROR && error != wxSTREAM_EOF) {
                failed = true;
                return nullptr;
            }
            if (buffered == 0)
                return nullptr;
            buffer[buffered] = '\0';
            length = buffered;
            // As offset is 0 by now, this empties the reader.
            buffered = 0;
            return buffer.data();
        }
        buffered += got;
    }
}
