/*
 * Strips the size lines from a chunked body while it is read. OnSysRead copies data until the
 * caller's buffer is full and calls StartChunk whenever the current chunk is used up. StartChunk
 * reads ahead for a size line and returns the surplus to the source, so the data is then read from
 * there. The count of bytes left and the ended flag carry over from one read to the next.
 */
#include "net/http/chunked_encoding_input_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr size_t maxSizeLine = 100;

enum class SizeLine { Number, NoNumber, Bad };

// The decimal number at the start of the line, as the C library's atoi
// reads it (leading white space, an optional sign), but refusing what atoi
// would turn into nonsense: a negative or an out-of-range size.
SizeLine ParseSize(const char* line, size_t length, std::int32_t& size)
{
    size_t position = 0;
    while (position < length && (line[position] == ' ' || (line[position] >= '\t' && line[position] <= '\r')))
        ++position;
    bool negative = false;
    if (position < length && (line[position] == '+' || line[position] == '-'))
        negative = line[position++] == '-';
    const size_t digits = position;
    std::int64_t value = 0;
    for (; position < length && line[position] >= '0' && line[position] <= '9'; ++position) {
        value = value * 10 + (line[position] - '0');
        // Checked after each digit, so the 64-bit value stays far from overflow however many
        // digits follow.
        if (value > INT32_MAX)
            return SizeLine::Bad;
    }
    // An empty line or one such as "abc" ends up here, which StartChunk treats as the end of the
    // body.
    if (position == digits)
        return SizeLine::NoNumber;
    if (negative && value != 0)
        return SizeLine::Bad;
    // Text behind the digits is ignored: "12abc" gives 12.
    size = std::int32_t(value);
    return SizeLine::Number;
}

} // namespace

wxChunkedEncodingInputStream::wxChunkedEncodingInputStream(wxInputStream& source) : wxFilterInputStream(source) {}

bool wxChunkedEncodingInputStream::StartChunk()
{
    // Once the body has ended, the source is not read again, so bytes behind it stay there.
    if (ended) {
        m_lasterror = wxSTREAM_EOF;
        return false;
    }
    char line[maxSizeLine];
    // A size line may come in several pieces (TLS records); it is put
    // together up to its line end or the cap.
    size_t received = 0;
    const char* lineEnd = nullptr;
    while (!lineEnd && received < sizeof line) {
        const size_t read = m_parent_i_stream->Read(line + received, sizeof line - received).LastRead();
        if (read == 0)
            break;
        lineEnd = static_cast<const char*>(std::memchr(line + received, '\n', read));
        received += read;
    }
    if (!lineEnd) {
        ended = true;
        m_lasterror = wxSTREAM_READ_ERROR;
        return false;
    }
    const size_t lineLength = size_t(lineEnd - line);
    // Puts back what was read past the line end: for "5\\nhello" 7 bytes were received and the
    // line length is 1, so 7 - 1 - 1 = 5 bytes return to the source.
    m_parent_i_stream->Ungetch(lineEnd + 1, received - lineLength - 1);
    std::int32_t size = 0;
    switch (ParseSize(line, lineLength, size)) {
    case SizeLine::Bad:
        ended = true;
        m_lasterror = wxSTREAM_READ_ERROR;
        return false;
    case SizeLine::NoNumber:
        size = 0;
        break;
    case SizeLine::Number:
        break;
    }
    if (size == 0) {
        ended = true;
        m_lasterror = wxSTREAM_EOF;
        return false;
    }
    chunkLeft = size;
    return true;
}

size_t wxChunkedEncodingInputStream::OnSysRead(void* buffer, size_t size)
{
    char* out = static_cast<char*>(buffer);
    size_t delivered = 0;
    while (delivered < size) {
        if (chunkLeft == 0 && !StartChunk())
            break;
        // Limited to the current chunk, as the next size line follows its data directly and must
        // not be delivered as content.
        const size_t wanted = std::min(size - delivered, size_t(chunkLeft));
        const size_t received = m_parent_i_stream->Read(out + delivered, wanted).LastRead();
        if (received == 0) {
            const wxStreamError sourceError = m_parent_i_stream->GetLastError();
            // Data was still due here, so a source that names no error is reported as a read
            // error. Bytes delivered before that are still returned.
            m_lasterror = sourceError == wxSTREAM_NO_ERROR ? wxSTREAM_READ_ERROR : sourceError;
            break;
        }
        chunkLeft -= std::int32_t(received);
        delivered += received;
    }
    return delivered;
}
