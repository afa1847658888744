/*
 * Cuts reads down to what is left of the window and counts the delivered bytes in position. Seeks
 * are worked out within the window and then carried out on the source, so position and the
 * source's place must move together.
 */
#include "service/streams/limited_input_stream.h"

#include <algorithm>

wxLimitedInputStream::wxLimitedInputStream(wxInputStream& source, std::int64_t limit)
    : wxFilterInputStream(source), limit(limit)
{
}

void wxLimitedInputStream::SetLimit(std::int64_t newLimit)
{
    limit = newLimit;
    position = 0;
    base = 0;
    if (m_parent_i_stream->IsSeekable())
        m_parent_i_stream->SeekI(0);
}

size_t wxLimitedInputStream::OnSysRead(void* buffer, size_t size)
{
    // With limit 100 and position 90, a read of 64 asks the source for 10 bytes. The clamp to 0
    // keeps a negative rest from becoming a huge size_t.
    const std::int64_t left = std::max<std::int64_t>(0, limit - position);
    const size_t wanted = static_cast<size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(size), left));
    const size_t read = m_parent_i_stream->Read(buffer, wanted).LastRead();
    m_lasterror = m_parent_i_stream->GetLastError();
    position += static_cast<std::int64_t>(read);
    return read;
}

wxFileOffset wxLimitedInputStream::OnSysSeek(wxFileOffset offset, wxSeekMode mode)
{
    std::int64_t target;
    switch (mode) {
    case wxFromStart: target = offset; break;
    case wxFromCurrent: target = position + offset; break;
    // The window's end stands for the end of the data: limit 100 and offset -10 give 90.
    default: target = limit + offset; break;
    }
    if (target < 0 || target > limit)
        return wxInvalidOffset;
    // Returning here leaves the source alone, so a seek to the current place needs no seekable
    // source.
    if (target == position)
        return position;
    const wxFileOffset reached = m_parent_i_stream->SeekI(base + target);
    m_lasterror = m_parent_i_stream->GetLastError();
    if (reached == wxInvalidOffset)
        return wxInvalidOffset;
    position = reached - base;
    return position;
}
