// PrepareFilter: the progress counting that both preparation streams share.
// After every 64 KiB (strictly more than 65536 bytes since the last report)
// it pushes PrepareProgress with the bytes and the milliseconds since the
// last report, and tests there whether the calling worker thread is asked
// to stop; the remainder is reported when the stream goes.
#pragma once

#include "service/streams/held_status_queue.h"

#include <cstdint>

class PrepareFilter {
protected:
    // statusQueue may be null: counting and stop tests still happen.
    explicit PrepareFilter(HeldStatusQueue* statusQueue);
    // Reports what was not reported yet.
    ~PrepareFilter();
    PrepareFilter(const PrepareFilter&) = delete;
    PrepareFilter& operator=(const PrepareFilter&) = delete;

    // Counts bytes that passed; false when the thread is asked to stop.
    bool CountProgress(size_t bytes);

private:
    void Report(std::uint32_t now);

    HeldStatusQueue* statusQueue;
    std::uint32_t lastReportTick;
    std::uint32_t bytesSinceReport = 0;
};
