/*
 * Feeds the processor counter's readings into the average from its own thread, which the
 * constructor starts; Work writes the average and GetLoadAverage reads it, both under
 * averageMutex.
 */
#include "service/scheduler/load_calculator.h"

#include "platform/performance/processor_counter.h"
#include "runtime/log/log.h"

namespace {

constexpr unsigned long kSampleMilliseconds = 1000;

} // namespace

LoadCalculator::LoadCalculator() : StoppableThread(wxTHREAD_JOINABLE)
{
    if (Run() != wxTHREAD_NO_ERROR)
        LogError("Unable to start the load calculator thread.");
}

double LoadCalculator::GetLoadAverage()
{
    std::lock_guard lock(averageMutex);
    return average.Get();
}

wxThread::ExitCode LoadCalculator::Work()
{
    PDH_HQUERY query = nullptr;
    if (PdhOpenQueryW(nullptr, 0, &query) != ERROR_SUCCESS)
        return reinterpret_cast<ExitCode>(1);
    PDH_HCOUNTER counter = nullptr;
    if (PdhAddCounterW(query, L"\\Processor(_Total)\\% Processor Time", 0, &counter) != ERROR_SUCCESS) {
        PdhCloseQuery(query);
        return reinterpret_cast<ExitCode>(1);
    }
    do {
        PDH_FMT_COUNTERVALUE value{};
        double sample = 0.0;
        // Processor time is a rate between two collections, so the first pass has no value to
        // format and adds 0.0.
        if (PdhCollectQueryData(query) == ERROR_SUCCESS &&
            PdhGetFormattedCounterValue(counter, PDH_FMT_DOUBLE, nullptr, &value) == ERROR_SUCCESS)
            sample = value.doubleValue;
        // Held only to the end of the loop body, so readers are not blocked during the one-second
        // wait.
        std::lock_guard lock(averageMutex);
        average.Add(sample);
    } while (WaitForStop(kSampleMilliseconds));
    PdhCloseQuery(query);
    return nullptr;
}
