#include "filter/filter_log_writer.h"

#include "platform/drives/drive_map.h"
#include "platform/resources/utf16_text.h"
#include "service/filter/filter_interface.h"

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gathered lines are written out at this size at the latest.
constexpr size_t kFlushBytes = 256 * 1024;

std::wstring Word(std::uint32_t value)
{
    wchar_t text[9];
    std::swprintf(text, 9, L"%08x", value);
    return text;
}

bool WriteAll(int descriptor, const std::uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = write(descriptor, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= size_t(written);
    }
    return true;
}

} // namespace

std::wstring WriteParameters(std::int64_t offset, std::uint32_t length)
{
    return Word(std::uint32_t(std::uint64_t(offset) >> 32)) + L"-" + Word(std::uint32_t(offset)) + L"/" + Word(length);
}

std::wstring TruncateParameters(std::int64_t from, std::int64_t to)
{
    return Word(std::uint32_t(std::uint64_t(from) >> 32)) + L"-" + Word(std::uint32_t(from)) + L"/" +
           Word(std::uint32_t(std::uint64_t(to) >> 32)) + L"-" + Word(std::uint32_t(to));
}

FilterLogWriter::~FilterLogWriter()
{
    if (descriptor >= 0)
        close(descriptor);
}

bool FilterLogWriter::Open(const wxString& newPath, std::string& reason)
{
    std::string posix;
    if (!ToPosixPath(newPath.ToStdWstring(), posix)) {
        reason = "no such path";
        return false;
    }
    // Root's log: never through a link, never readable by others.
    const int opened = open(posix.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat info;
    if (opened < 0 || fstat(opened, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = opened < 0 ? std::strerror(errno) : "not a file";
        if (opened >= 0)
            close(opened);
        return false;
    }
    Flush();
    if (descriptor >= 0)
        close(descriptor);
    descriptor = opened;
    path = newPath;
    linesSinceOpen = false;
    return true;
}

void FilterLogWriter::Append(std::int64_t time, const std::wstring& rest)
{
    if (pending.empty())
        pendingSince = time;
    AppendUtf16(pending, std::to_wstring(time) + L"|" + rest + L"\n");
    if (pending.size() >= kFlushBytes)
        Flush();
}

void FilterLogWriter::Startup(std::int64_t time)
{
    Append(time, std::wstring(kFilterStartup) + L"|" + kFilterControlTag + L"|" + Word(0));
}

void FilterLogWriter::Shutdown(std::int64_t time)
{
    Append(time, std::wstring(kFilterShutdown) + L"|" + kFilterControlTag + L"|" + Word(0) + L"|" + Word(0));
}

void FilterLogWriter::Gap(std::int64_t time)
{
    if (gapSince == -1 || time < gapSince)
        gapSince = time;
}

void FilterLogWriter::Operation(std::int64_t time, const DevicePath& file, const wchar_t* operation,
                                const std::wstring& parameters)
{
    std::wstring rest = file.device.ToStdWstring() + L"|" + file.path.ToStdWstring() + L"|" + operation;
    if (!parameters.empty())
        rest += L"|" + parameters;
    Append(time, rest);
}

void FilterLogWriter::Flush()
{
    if (pending.empty() && gapSince == -1)
        return;
    if (descriptor < 0) {
        if (!pending.empty())
            Gap(pendingSince);
        pending.clear();
        return;
    }
    std::vector<std::uint8_t> bytes;
    if (tornLine)
        AppendUtf16(bytes, L"\n");
    if (gapSince != -1)
        AppendUtf16(bytes, std::to_wstring(gapSince) + L"|" + kFilterStartup + L"|" + kFilterControlTag + L"|" +
                               Word(0) + L"\n");
    bytes.insert(bytes.end(), pending.begin(), pending.end());
    const off_t end = lseek(descriptor, 0, SEEK_END);
    if (WriteAll(descriptor, bytes.data(), bytes.size())) {
        gapSince = -1;
        tornLine = false;
        linesSinceOpen = true;
    } else {
        // The lines are lost; a line cut short must not swallow the next.
        if (end < 0 || ftruncate(descriptor, end) != 0)
            tornLine = true;
        if (!pending.empty())
            Gap(pendingSince);
    }
    pending.clear();
}
