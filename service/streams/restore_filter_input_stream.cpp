/*
 * Forwards reads to the source and adds up the bytes for progress events. The stop request is
 * tested only when an event is made, so a read below the limit passes without a test.
 */
#include "service/streams/restore_filter_input_stream.h"

#include "platform/system/tick_count.h"
#include "runtime/threads/stop_utils.h"

wxRestoreFilterInputStream::wxRestoreFilterInputStream(wxInputStream& source, HeldStatusQueue& events)
    : wxPassThroughInputStream(source), events(events), lastReportTick(GetTickCount())
{
}

size_t wxRestoreFilterInputStream::OnSysRead(void* buffer, size_t size)
{
    if (m_lasterror != wxSTREAM_NO_ERROR)
        return 0;
    const size_t read = m_parent_i_stream->Read(buffer, size).LastRead();
    m_lasterror = m_parent_i_stream->GetLastError();
    // Two full reads of 65536 bytes make one report of 131072, as the first does not exceed the
    // limit. If the data end there, a further read of 0 finds nothing left to report.
    bytesSinceReport += static_cast<std::uint32_t>(read);
    // A short read means the end of the data is near: report what is left.
    if (bytesSinceReport > 0x10000 || (bytesSinceReport != 0 && read < size)) {
        const std::uint32_t now = GetTickCount();
        events.PushProgress(PipeMessageCode::RestoreProgress, bytesSinceReport, now - lastReportTick);
        bytesSinceReport = 0;
        lastReportTick = now;
        if (IsStopRequested()) {
            m_lasterror = wxSTREAM_READ_ERROR;
            return 0;
        }
    }
    return read;
}
