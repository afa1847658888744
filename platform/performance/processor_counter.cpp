/*
 * Computes the processor load from two samples of the kernel's cumulative time counters. A query
 * owns its single counter, and the counter handle is a plain pointer into it that ends with
 * PdhCloseQuery. The calls go in order: open, add the counter, collect twice, format. Each
 * collection parses the first line of the stat file and moves the last sample to previous;
 * formatting divides the two differences. Queries share only the replaced path, which statMutex
 * guards.
 */
#include "platform/performance/processor_counter.h"

#include "platform/files/descriptor_io.h"

#include <charconv>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

constexpr wchar_t kProcessorTime[] = L"\\Processor(_Total)\\% Processor Time";
constexpr char kKernelStat[] = "/proc/stat";
// The processor line comes first; the rest of the file may be long on
// machines with many processors.
constexpr size_t kStatLimit = 1 << 20;

std::mutex statMutex;
std::string replacedStat; // guarded by statMutex

std::string StatFile()
{
    std::lock_guard lock(statMutex);
    return replacedStat.empty() ? kKernelStat : replacedStat;
}

struct ProcessorTimes {
    std::uint64_t total = 0;
    std::uint64_t busy = 0;
};

// The "cpu " line: user nice system idle iowait irq softirq steal (guest
// time is already counted in user and nice). Later fields are ignored,
// missing ones count as 0; a field that is no number fails the line.
std::optional<ProcessorTimes> ParseProcessorLine(std::string_view text)
{
    text = text.substr(0, text.find('\n'));
    // The space matters: the lines of single processors begin with "cpu0", "cpu1" and so on and
    // must not match.
    if (text.substr(0, 4) != "cpu ")
        return std::nullopt;
    text.remove_prefix(4);
    std::uint64_t fields[8] = {};
    size_t count = 0;
    while (count < std::size(fields)) {
        const size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        text.remove_prefix(start);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || (end != text.data() + text.size() && *end != ' '))
            return std::nullopt;
        fields[count++] = value;
        text.remove_prefix(size_t(end - text.data()));
    }
    // The fourth field is the idle time, without which no busy time can be told.
    if (count < 4)
        return std::nullopt;
    ProcessorTimes times;
    for (const std::uint64_t field : fields) {
        // An unsigned sum that wraps comes out smaller than before. With wrapping ruled out, total
        // is at least the sum of any two fields, so the subtraction below cannot go under 0.
        if (times.total + field < times.total)
            return std::nullopt;
        times.total += field;
    }
    // Idle and iowait are taken out: "cpu 100 0 50 800 50" gives total 1000 and busy 150.
    times.busy = times.total - fields[3] - fields[4];
    return times;
}

std::optional<ProcessorTimes> ReadProcessorTimes()
{
    const int file = OpenRegularFile(AT_FDCWD, StatFile().c_str());
    if (file < 0)
        return std::nullopt;
    std::vector<BYTE> contents;
    const bool read = ReadAll(file, kStatLimit, contents);
    close(file);
    if (!read)
        return std::nullopt;
    return ParseProcessorLine(std::string_view(reinterpret_cast<const char*>(contents.data()), contents.size()));
}

} // namespace

struct PdhCounter {
    std::optional<ProcessorTimes> previous;
    std::optional<ProcessorTimes> last;
};

struct PdhQuery {
    std::unique_ptr<PdhCounter> counter;
};

PDH_STATUS PdhOpenQueryW(const wchar_t* dataSource, std::uintptr_t, PDH_HQUERY* query)
{
    if (dataSource || !query)
        return PDH_INVALID_ARGUMENT;
    *query = new PdhQuery;
    return ERROR_SUCCESS;
}

PDH_STATUS PdhAddCounterW(PDH_HQUERY query, const wchar_t* counterPath, std::uintptr_t, PDH_HCOUNTER* counter)
{
    if (!query)
        return PDH_INVALID_HANDLE;
    if (!counterPath || !counter || query->counter)
        return PDH_INVALID_ARGUMENT;
    // The read only tests that the file can be parsed; its sample is dropped, so two collections
    // are still needed.
    if (std::wstring_view(counterPath) != kProcessorTime || !ReadProcessorTimes())
        return PDH_CSTATUS_NO_OBJECT;
    query->counter = std::make_unique<PdhCounter>();
    *counter = query->counter.get();
    return ERROR_SUCCESS;
}

PDH_STATUS PdhCollectQueryData(PDH_HQUERY query)
{
    if (!query)
        return PDH_INVALID_HANDLE;
    if (!query->counter)
        return PDH_NO_DATA;
    const std::optional<ProcessorTimes> times = ReadProcessorTimes();
    if (!times)
        return PDH_NO_DATA;
    // Samples move only after a successful read. A failed collection keeps both, and the next
    // value then spans the longer gap.
    query->counter->previous = query->counter->last;
    query->counter->last = times;
    return ERROR_SUCCESS;
}

PDH_STATUS PdhGetFormattedCounterValue(PDH_HCOUNTER counter, DWORD format, DWORD* type, PDH_FMT_COUNTERVALUE* value)
{
    if (!counter)
        return PDH_INVALID_HANDLE;
    if (!value || (format & PDH_FMT_DOUBLE) == 0)
        return PDH_INVALID_ARGUMENT;
    if (type)
        *type = 0;
    const std::optional<ProcessorTimes>& previous = counter->previous;
    const std::optional<ProcessorTimes>& last = counter->last;
    // A counter that went backwards (a processor taken offline) has no rate.
    if (!previous || !last || last->total < previous->total || last->busy < previous->busy) {
        value->CStatus = DWORD(PDH_INVALID_DATA);
        return PDH_INVALID_DATA;
    }
    const std::uint64_t total = last->total - previous->total;
    const std::uint64_t busy = last->busy - previous->busy;
    value->CStatus = ERROR_SUCCESS;
    // From total 1000 and busy 150 to total 1400 and busy 250, the value is 100 * 100 / 400 = 25.
    // Two samples without any time between them give 0 instead of a division by zero.
    value->doubleValue = total == 0 ? 0.0 : 100.0 * double(busy) / double(total);
    // If idle or iowait fell between the samples, busy grows by more than total does.
    if (value->doubleValue > 100.0)
        value->doubleValue = 100.0;
    return ERROR_SUCCESS;
}

PDH_STATUS PdhCloseQuery(PDH_HQUERY query)
{
    if (!query)
        return PDH_INVALID_HANDLE;
    delete query;
    return ERROR_SUCCESS;
}

void SetProcessorStatFile(const std::string& path)
{
    std::lock_guard lock(statMutex);
    replacedStat = path;
}
