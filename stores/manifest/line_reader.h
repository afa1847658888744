// Reads a byte stream line by line as it arrives, in one buffer that
// starts at 65536 bytes and doubles whenever a line does not fit, without
// holding more of the text than the line being read. A line longer than
// the reader's limit ends the reading, so that the buffer stays bounded.
//
// Thread-safety: belongs to the thread reading the stream.
#pragma once

#include <wx/stream.h>

#include <chrono>
#include <cstddef>
#include <vector>

class LineReader {
public:
    // Throws std::bad_alloc when the buffer cannot be had.
    LineReader(wxInputStream& stream, std::size_t maxLineLength);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line feed (and without a carriage return
    // right before it), terminated, inside the reader's buffer: valid and
    // modifiable until the next call; length is its length in bytes, which
    // tells a NUL inside the line from its end. A last line without line
    // feed is returned as it stands. Null at the end of the input, when the
    // stream failed (Failed) and at a line longer than the limit
    // (LineTooLong). Throws std::bad_alloc when growing fails.
    char* ReadLine(std::size_t& length);

    // The input ended with a read error rather than at its end.
    bool Failed() const { return failed; }
    // The reading ended at a line longer than the limit.
    bool LineTooLong() const { return tooLong; }
    // Bytes read from the stream that no returned line has used yet: the
    // stream's position less these is where the next line begins.
    std::size_t PendingBytes() const { return buffered - offset; }
    // The time spent waiting for the stream.
    std::chrono::steady_clock::duration GetReadingTime() const { return readingTime; }

private:
    wxInputStream& stream;
    const std::size_t maxLineLength;
    std::vector<char> buffer;
    // Bytes in the buffer, and where the next line begins.
    std::size_t buffered = 0;
    std::size_t offset = 0;
    bool failed = false;
    bool tooLong = false;
    std::chrono::steady_clock::duration readingTime{};
};
