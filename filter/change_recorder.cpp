/*
 * Record decides from an event's kinds and the file's present state which lines to log, and Line
 * drops those whose path has no device. Written and Remember keep the last sizes up to date, and
 * Written compares against them before it stores the new one.
 */
#include "filter/change_recorder.h"

#include "runtime/filter/filter_interface.h"
#include "runtime/filter/filter_log_line.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

constexpr size_t kMaxRememberedSizes = 1 << 20;
// One WRITE line covers at most this much (its length is a 32-bit word).
constexpr std::int64_t kMaxWriteLength = 0x80000000LL;

} // namespace

void ChangeRecorder::Line(std::int64_t time, const std::string& path, const wchar_t* operation,
                          const std::wstring& parameters)
{
    const DevicePath name = lists.NameForLog(path);
    if (!name.device.empty())
        log.Operation(time, name, operation, parameters);
}

void ChangeRecorder::Forget(const std::string& path)
{
    sizes.erase(path);
}

void ChangeRecorder::Written(std::int64_t time, const std::string& path, std::int64_t size)
{
    const auto known = sizes.find(path);
    // A file last seen at 100 bytes and now at 40 gives a TRUNCATE from 100 to 40, then a WRITE of
    // 40 at offset 0.
    if (known != sizes.end() && known->second > size)
        Line(time, path, kFilterTruncate, TruncateParameters(known->second, size));
    std::int64_t offset = 0;
    // The body runs at least once, so an empty file still gets a WRITE of length 0. A file of 5
    // GiB gets three: 2, 2 and 1 GiB.
    do {
        const std::int64_t length = std::min(size - offset, kMaxWriteLength);
        Line(time, path, kFilterWrite, WriteParameters(offset, std::uint32_t(length)));
        offset += length;
    } while (offset < size);
    Remember(path, size);
}

void ChangeRecorder::Remember(const std::string& path, std::int64_t size)
{
    // Clearing loses no file content from the log, only truncations of files not seen again since.
    if (sizes.size() >= kMaxRememberedSizes)
        sizes.clear();
    sizes[path] = size;
}

void ChangeRecorder::Record(const FileEvent& event, std::int64_t time)
{
    // Each end is checked by itself, so a rename across the watched border logs just the watched
    // end.
    if ((event.kinds & FileEvent::MovedFrom) && (event.kinds & FileEvent::MovedTo) && !event.newPath.empty()) {
        if (lists.IsWatched(event.path))
            Line(time, event.path, kFilterRename);
        Forget(event.path);
        if (lists.IsWatched(event.newPath))
            Line(time, event.newPath, kFilterCreate);
        return;
    }
    if (!lists.IsWatched(event.path))
        return;
    struct stat info;
    // lstat does not follow a symbolic link, so a link never counts as a regular file here.
    const bool exists = lstat(event.path.c_str(), &info) == 0;
    const bool regular = exists && S_ISREG(info.st_mode);
    if (event.kinds & (FileEvent::Deleted | FileEvent::MovedFrom)) {
        Line(time, event.path, (event.kinds & FileEvent::MovedFrom) ? kFilterRename : kFilterDelete);
        Forget(event.path);
        if (!exists)
            return;
        // Gone and there again by the time the event was read.
        Line(time, event.path, kFilterCreate);
        if (regular)
            Written(time, event.path, info.st_size);
        return;
    }
    // Gone again before it was read: its deletion follows.
    if (!exists)
        return;
    if (event.kinds & (FileEvent::Created | FileEvent::MovedTo))
        Line(time, event.path, kFilterCreate);
    if (regular && (event.kinds & FileEvent::Modified))
        Written(time, event.path, info.st_size);
    else if (regular)
        Remember(event.path, info.st_size);
}
