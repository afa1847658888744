// Reads a byte stream line by line as it arrives, in one buffer that
// starts at 65536 bytes and doubles whenever a line does not fit, without
// holding more of the text than the line being read.
//
// Thread-safety: belongs to the thread reading the stream.
#pragma once

#include <wx/stream.h>

#include <cstddef>
#include <vector>

class LineReader {
public:
    // Throws std::bad_alloc when the buffer cannot be had.
    explicit LineReader(wxInputStream& stream);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // The next line without its line feed (and without a carriage return
    // right before it), terminated, inside the reader's buffer: valid and
    // modifiable until the next call. A last line without line feed is
    // returned as it stands. Null at the end of the input or when the
    // stream failed (Failed). Throws std::bad_alloc when growing fails.
    char* ReadLine();

    // The input ended with a read error rather than at its end.
    bool Failed() const { return failed; }

private:
    wxInputStream& stream;
    std::vector<char> buffer;
    // Bytes in the buffer, and where the next line begins.
    std::size_t buffered = 0;
    std::size_t offset = 0;
    bool failed = false;
};
