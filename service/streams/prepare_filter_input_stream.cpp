/*
 * Forwards reads to the source, takes over its state and counts the bytes delivered.
 */
#include "service/streams/prepare_filter_input_stream.h"

wxPrepareFilterInputStream::wxPrepareFilterInputStream(wxInputStream& source, HeldStatusQueue* statusQueue)
    : wxPassThroughInputStream(source), PrepareFilter(statusQueue)
{
}

size_t wxPrepareFilterInputStream::OnSysRead(void* buffer, size_t size)
{
    if (m_lasterror != wxSTREAM_NO_ERROR)
        return 0;
    const size_t read = m_parent_i_stream->Read(buffer, size).LastRead();
    m_lasterror = m_parent_i_stream->GetLastError();
    // Must follow the copy of the source's state, which would otherwise overwrite the stop's read
    // error.
    if (!CountProgress(read)) {
        m_lasterror = wxSTREAM_READ_ERROR;
        return 0;
    }
    return read;
}
