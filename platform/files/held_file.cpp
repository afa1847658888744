#include "platform/files/held_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<std::int64_t> bytesHeld{0};

// The file system's own clock for file times: coarse, and free to read.
timespec Now()
{
    timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}

} // namespace

HeldFile::HeldFile() : created(Now()), written(created) {}

HeldFile::~HeldFile()
{
    Release();
}

bool HeldFile::Reserve(std::int64_t end)
{
    if (end <= std::int64_t(counted))
        return true;
    if (end > kMaxBytes)
        return false;
    // Doubling keeps a file written in many small pieces from copying
    // itself at each one.
    const std::size_t wanted = std::max<std::size_t>(end, std::min<std::size_t>(2 * counted, kMaxBytes));
    const std::int64_t more = std::int64_t(wanted - counted);
    if (bytesHeld.fetch_add(more, std::memory_order_relaxed) + more > kBudget) {
        bytesHeld.fetch_sub(more, std::memory_order_relaxed);
        return false;
    }
    bytes.reserve(wanted);
    counted = wanted;
    return true;
}

void HeldFile::Write(const void* data, std::size_t count)
{
    if (count == 0)
        return;
    const std::size_t end = std::size_t(position) + count;
    if (end > bytes.size())
        bytes.resize(end);
    std::memcpy(bytes.data() + position, data, count);
    position = std::int64_t(end);
    written = Now();
}

std::size_t HeldFile::Read(void* buffer, std::size_t count)
{
    if (position >= Size())
        return 0;
    const std::size_t got = std::min(count, std::size_t(Size() - position));
    std::memcpy(buffer, bytes.data() + position, got);
    position += std::int64_t(got);
    return got;
}

void HeldFile::SetEnd()
{
    // An emptied file (a spare that held much) gives its memory back.
    if (position == 0)
        Release();
    else
        bytes.resize(std::size_t(position));
    written = Now();
}

std::int64_t HeldFile::BytesHeld()
{
    return bytesHeld.load(std::memory_order_relaxed);
}

void HeldFile::Release()
{
    std::vector<char>().swap(bytes);
    bytesHeld.fetch_sub(std::int64_t(counted), std::memory_order_relaxed);
    counted = 0;
}
