// wxRestoreFilterInputStream: sits on the data of each restored file and
// reports RestoreProgress after every 64 KiB and at the end of the data (a
// short read); a stop request seen there becomes a read error. The events
// are held with the session's others (held_status_queue.h).
#pragma once

#include "service/streams/held_status_queue.h"
#include "service/streams/pass_through_input_stream.h"

#include <cstdint>

class wxRestoreFilterInputStream : public wxPassThroughInputStream {
public:
    // Neither is owned.
    wxRestoreFilterInputStream(wxInputStream& source, HeldStatusQueue& events);

protected:
    size_t OnSysRead(void* buffer, size_t size) override;

private:
    HeldStatusQueue& events;
    std::uint32_t lastReportTick;
    std::uint32_t bytesSinceReport = 0;
};
