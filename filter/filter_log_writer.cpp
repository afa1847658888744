/*
 * Gathers log lines in memory and appends them to the log file in batches. Startup, Shutdown and
 * Operation go through Append into one pending buffer; Flush writes it, or turns it into a gap
 * when no log is open or the write fails. The gap outlives a change of log, so it is written at
 * the head of the next batch that succeeds, in whichever file is then open.
 */
#include "filter/filter_log_writer.h"

#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/resources/utf16_text.h"
#include "runtime/filter/filter_interface.h"
#include "runtime/filter/filter_log_line.h"

namespace {

// Gathered lines are written out at this size at the latest.
constexpr size_t kFlushBytes = 256 * 1024;

} // namespace

// Closes without writing: lines still pending are dropped, so Flush has to come first.
FilterLogWriter::~FilterLogWriter()
{
    if (IsOpen())
        CloseHandle(file);
}

bool FilterLogWriter::Open(const wxString& newPath, std::string& reason)
{
    // Never through a link; the daemon's umask keeps it from other users.
    HANDLE opened = CreateFileW(newPath.wc_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        reason = "error " + std::to_string(GetLastError());
        return false;
    }
    // Must run while the old handle is still in place, so that the gathered lines end up in the
    // old log.
    Flush();
    if (IsOpen())
        CloseHandle(file);
    file = opened;
    path = newPath;
    linesSinceOpen = false;
    return true;
}

void FilterLogWriter::Append(std::int64_t time, const std::wstring& rest)
{
    // Only the first line sets this time, because a lost batch is dated from its oldest line.
    if (pending.empty())
        pendingSince = time;
    AppendUtf16(pending, std::to_wstring(time) + L"|" + rest + L"\n");
    if (pending.size() >= kFlushBytes)
        Flush();
}

void FilterLogWriter::Startup(std::int64_t time)
{
    Append(time, std::wstring(kFilterStartup) + L"|" + kFilterControlTag + L"|" + FormatFilterWord(0));
}

void FilterLogWriter::Shutdown(std::int64_t time)
{
    Append(time, std::wstring(kFilterShutdown) + L"|" + kFilterControlTag + L"|" + FormatFilterWord(0) + L"|" + FormatFilterWord(0));
}

void FilterLogWriter::Gap(std::int64_t time)
{
    // The earliest time wins: with a gap since 500, a gap at 700 changes nothing and one at 300
    // moves it to 300.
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
    // With no log, lines gathered from time 500 on shrink to a gap since 500, which also keeps
    // memory use bounded.
    if (!IsOpen()) {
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
                               FormatFilterWord(0) + L"\n");
    bytes.insert(bytes.end(), pending.begin(), pending.end());
    // Remembers the length before the write so that a partial one can be undone: at 1000 bytes, a
    // write that stops after 300 is cut back from 1300 to 1000.
    std::int64_t end = 0;
    const bool atEnd = SetFilePointerEx(file, 0, &end, FILE_END);
    DWORD written = 0;
    if (atEnd && WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size()) {
        gapSince = -1;
        tornLine = false;
        linesSinceOpen = true;
    } else {
        // The lines are lost; a line cut short must not swallow the next.
        if (!atEnd || !SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
            tornLine = true;
        if (!pending.empty())
            Gap(pendingSince);
    }
    pending.clear();
}
