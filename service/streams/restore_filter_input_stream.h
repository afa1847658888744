// wxRestoreFilterInputStream: sits on the data of each restored file and
// reports RestoreProgress after every 64 KiB and at the end of the data (a
// short read); a stop request seen there becomes a read error.
#pragma once

#include "service/streams/pass_through_input_stream.h"
#include "service/streams/status_queue.h"

#include <cstdint>

class wxRestoreFilterInputStream : public wxPassThroughInputStream {
public:
    // The source is not owned; statusQueue may be null.
    wxRestoreFilterInputStream(wxInputStream& source, StatusQueue* statusQueue);

protected:
    size_t OnSysRead(void* buffer, size_t size) override;

private:
    StatusQueue* statusQueue;
    std::uint32_t lastReportTick;
    std::uint32_t bytesSinceReport = 0;
};
