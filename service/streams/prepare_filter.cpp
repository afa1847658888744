/*
 * Adds up the bytes its stream reports and turns them into progress events. The destructor may
 * still push one, so the queue must outlive the filter.
 */
#include "service/streams/prepare_filter.h"

#include "platform/system/tick_count.h"
#include "runtime/threads/stop_utils.h"

namespace {

constexpr std::uint32_t kReportEvery = 0x10000;

} // namespace

PrepareFilter::PrepareFilter(HeldStatusQueue* statusQueue) : statusQueue(statusQueue), lastReportTick(GetTickCount())
{
}

PrepareFilter::~PrepareFilter()
{
    if (bytesSinceReport > 0)
        Report(GetTickCount());
}

void PrepareFilter::Report(std::uint32_t now)
{
    if (statusQueue)
        statusQueue->PushProgress(PipeMessageCode::PrepareProgress, bytesSinceReport, now - lastReportTick);
    // Reset even without a queue, as CountProgress tests for a stop only when this count passes
    // the limit.
    bytesSinceReport = 0;
    lastReportTick = now;
}

bool PrepareFilter::CountProgress(size_t bytes)
{
    bytesSinceReport += static_cast<std::uint32_t>(bytes);
    // Counts of 40000 and 30000 make one report of 70000, and counting restarts at 0.
    if (bytesSinceReport <= kReportEvery)
        return true;
    Report(GetTickCount());
    return !IsStopRequested();
}
