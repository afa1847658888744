/*
 * Reads and writes copy between the caller and the buffer at position, which both directions move.
 * The length is asked of the buffer on each call rather than kept. Seeking only sets position; the
 * buffer grows when a write or Cut calls Extend.
 */
#include "service/streams/memory_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

wxMemoryStream::wxMemoryStream() = default;

wxMemoryStream::wxMemoryStream(const ByteBuffer& buffer) : buffer(buffer)
{
}

bool wxMemoryStream::Extend(size_t size)
{
    const size_t oldSize = buffer.GetDataLen();
    if (size <= oldSize)
        return true;
    // The buffer grows to the need plus 1024; a failed growth leaves it
    // empty and without storage.
    auto* data = static_cast<unsigned char*>(buffer.GetWriteBuf(size));
    if (!data)
        return false;
    // The new bytes are zeroed before UngetWriteBuf makes them part of the data, so a gap left by
    // a seek reads as zeros.
    std::memset(data + oldSize, 0, size - oldSize);
    buffer.UngetWriteBuf(size);
    return true;
}

bool wxMemoryStream::Cut()
{
    // With 10 bytes of data, position 4 cuts them to 4, while position 15 first adds five zeros.
    if (!Extend(position))
        return false;
    buffer.SetDataLen(position);
    return true;
}

size_t wxMemoryStream::OnSysRead(void* data, size_t size)
{
    const size_t length = buffer.GetDataLen();
    if (position >= length) {
        // Both stream bases carry their own m_lasterror, so reaching the end of reading does not
        // stop writes.
        wxInputStream::m_lasterror = wxSTREAM_EOF;
        return 0;
    }
    const size_t count = std::min(size, length - position);
    std::memcpy(data, static_cast<const unsigned char*>(buffer.GetData()) + position, count);
    position += count;
    return count;
}

size_t wxMemoryStream::OnSysWrite(const void* data, size_t size)
{
    // Tested by subtraction because position + size could wrap to a small number; Extend would
    // then accept it and the copy would run past the storage.
    if (size > SIZE_MAX - position || !Extend(position + size)) {
        wxOutputStream::m_lasterror = wxSTREAM_WRITE_ERROR;
        return 0;
    }
    std::memcpy(static_cast<unsigned char*>(buffer.GetData()) + position, data, size);
    position += size;
    return size;
}

wxFileOffset wxMemoryStream::OnSysSeek(wxFileOffset offset, wxSeekMode mode)
{
    wxFileOffset target;
    switch (mode) {
    case wxFromStart: target = offset; break;
    case wxFromCurrent: target = static_cast<wxFileOffset>(position) + offset; break;
    default: target = static_cast<wxFileOffset>(buffer.GetDataLen()) + offset; break;
    }
    if (target < 0)
        return wxInvalidOffset;
    position = static_cast<size_t>(target);
    return target;
}
