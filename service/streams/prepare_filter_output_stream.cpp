/*
 * Forwards writes to the parent, takes over its state and counts the bytes the parent took.
 */
#include "service/streams/prepare_filter_output_stream.h"

wxPrepareFilterOutputStream::wxPrepareFilterOutputStream(wxOutputStream& parent, HeldStatusQueue* statusQueue)
    : wxFilterOutputStream(parent), PrepareFilter(statusQueue)
{
}

size_t wxPrepareFilterOutputStream::OnSysWrite(const void* buffer, size_t size)
{
    if (m_lasterror != wxSTREAM_NO_ERROR)
        return 0;
    const size_t written = m_parent_o_stream->Write(buffer, size).LastWrite();
    m_lasterror = m_parent_o_stream->GetLastError();
    if (!CountProgress(written)) {
        m_lasterror = wxSTREAM_WRITE_ERROR;
        // The parent has already taken these bytes; returning 0 with the error set makes the
        // writer end.
        return 0;
    }
    return written;
}
