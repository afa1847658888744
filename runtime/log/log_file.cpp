#include "platform/environment/user_folders.h"
#include "platform/files/create_directory.h"
#include "platform/files/files.h"
#include "platform/modules/module_path.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/log/log_targets.h"
#include "runtime/log/log_time_stamp.h"
#include "runtime/settings/option_keys.h"

#include <wx/time.h>
#include <wx/utils.h>

#include <atomic>
#include <cwchar>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <shared_mutex>

namespace {

constexpr std::int64_t rotationAge = 1209600000; // 14 days in milliseconds
constexpr DWORD rotationChunk = 16384;

// Guards the chain of targets: writers share it, (re)building takes it whole.
std::shared_mutex chainMutex;
wxLog* targetBeforeLog = nullptr;
wxLogWin32* fileTarget = nullptr;
wxLogNullThreadLogSink* sinkTarget = nullptr;
wxString processName;

std::atomic<bool> processLoggingEnabled{true};
thread_local int suppressionCount = 0;

wxString ProcessName()
{
    wchar_t buffer[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return length > 0 && length < MAX_PATH ? wxString(buffer, length).AfterLast(L'\\') : wxString();
}

HANDLE OpenForAppending(const wxString& path)
{
    return CreateFileW(path.wc_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0,
                       nullptr);
}

// REQUIRES: chainMutex held exclusively.
void InstallTargets(HANDLE file)
{
    fileTarget = new wxLogWin32(file, processName);
    targetBeforeLog = wxLog::SetActiveTarget(fileTarget);
    sinkTarget = new wxLogNullThreadLogSink;
}

// REQUIRES: chainMutex held exclusively.
void RemoveTargets()
{
    if (!sinkTarget)
        return;
    delete sinkTarget;
    wxLog::SetActiveTarget(targetBeforeLog);
    delete fileTarget;
    sinkTarget = nullptr;
    fileTarget = nullptr;
}

// Hands the lines of log, from where it stands, to sink in runs that are
// all kept or all dropped: a line stamped before cutOff is dropped with its
// undated continuation lines. False on a read error or when sink says stop.
bool ScanLines(HANDLE log, std::int64_t cutOff, const std::function<bool(std::string_view run, bool dropped)>& sink)
{
    std::vector<char> chunk(rotationChunk);
    bool dropping = false;
    std::string lastStampText;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(log, chunk.data(), rotationChunk, &read, nullptr))
            return false;
        if (read == 0)
            return true;
        size_t size = read;
        // Cut after the last line feed; the partial line is read again next time.
        for (size_t i = size; i > 0; --i) {
            if (chunk[i - 1] == '\n') {
                if (i < size && !SetFilePointerEx(log, -std::int64_t(size - i), nullptr, FILE_CURRENT))
                    return false;
                size = i;
                break;
            }
        }
        // Lines go out in runs, and a stamp is parsed once for all the
        // lines of its second: a log holds hundreds of thousands, many of
        // them continuation lines between lines of the same second.
        size_t runFrom = 0;
        for (size_t start = 0; start < size;) {
            size_t end = start;
            while (end < size && chunk[end] != '\n')
                ++end;
            end = end < size ? end + 1 : end;
            const std::string_view head(chunk.data() + start, std::min<size_t>(end - start, 32));
            const std::string_view stampText = head.substr(0, kLogTimeStampLength);
            const bool wasDropping = dropping;
            // Only a line that starts with a digit can carry a stamp.
            if (stampText != lastStampText && !stampText.empty() && stampText[0] >= '0' && stampText[0] <= '9') {
                if (const auto stamp = ParseLogTimeStamp(wxString(head.data(), wxConvISO8859_1, head.size()))) {
                    lastStampText = stampText;
                    dropping = *stamp < cutOff;
                }
            }
            if (dropping != wasDropping) {
                if (!sink(std::string_view(chunk.data() + runFrom, start - runFrom), wasDropping))
                    return false;
                runFrom = start;
            }
            start = end;
        }
        if (!sink(std::string_view(chunk.data() + runFrom, size - runFrom), dropping))
            return false;
    }
}

// Whether rotation would drop a line of log; nothing on a read error.
std::optional<bool> HasOldLines(HANDLE log, std::int64_t cutOff)
{
    bool found = false;
    const bool scanned = ScanLines(log, cutOff, [&found](std::string_view run, bool dropped) {
        found = dropped && !run.empty();
        return !found;
    });
    if (!scanned && !found)
        return std::nullopt;
    return found;
}

// Copies the lines of log that rotation keeps into kept.
bool CopyRecentLines(HANDLE log, HANDLE kept, std::int64_t cutOff)
{
    return ScanLines(log, cutOff, [kept](std::string_view run, bool dropped) {
        DWORD written = 0;
        return dropped || run.empty() || WriteFile(kept, run.data(), DWORD(run.size()), &written, nullptr);
    });
}

bool CopyBack(HANDLE kept, HANDLE log)
{
    if (!SetFilePointerEx(kept, 0, nullptr, FILE_BEGIN) || !SetFilePointerEx(log, 0, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(log))
        return false;
    std::vector<char> chunk(rotationChunk);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(kept, chunk.data(), rotationChunk, &read, nullptr))
            return false;
        if (read == 0)
            return FlushFileBuffers(log);
        DWORD written = 0;
        if (!WriteFile(log, chunk.data(), read, &written, nullptr))
            return false;
    }
}

bool LockWholeFile(HANDLE file)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (LockFile(file, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF))
            return true;
        wxMilliSleep(10);
    }
    // Never rewrite the file under another process's line: wait for it.
    OVERLAPPED whole{};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 0xFFFFFFFF, 0xFFFFFFFF, &whole);
}

// The calling user's own log, named as the shared one, in a folder of the
// product below the user's local application data; invalid when the user
// has no such folder on the drive map or it cannot be made.
HANDLE OpenUserLog(const wxString& sharedPath)
{
    for (const UserFolder& folder : GetUserFolders(wxGetHomeDir().utf8_string())) {
        if (!folder.kind->shellFolderValue || std::wcscmp(folder.kind->shellFolderValue, L"Local AppData") != 0)
            continue;
        const wxString productFolder = wxString(folder.path) + L"\\" + GetProductPrefixText();
        const DWORD made = SHCreateDirectoryExW(nullptr, productFolder.wc_str(), nullptr);
        if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
        return OpenForAppending(productFolder + L"\\" + sharedPath.AfterLast(L'\\'));
    }
    return INVALID_HANDLE_VALUE;
}

// OpenLogFile, with the user's own log when userLogAllowed and the shared
// one refuses the user; true when a log is open.
bool OpenLog(bool userLogAllowed)
{
    const bool wasEnabled = processLoggingEnabled.exchange(false);
    wxString folder;
    for (int attempt = 0; attempt < 31 && (folder = GetDataFolder()).empty(); ++attempt)
        wxSleep(1);
    if (folder.empty())
        return false;

    const wxString path = GetDataFilePath(1);
    HANDLE file = OpenForAppending(path);
    const DWORD error = GetLastError();
    const bool refused = file == INVALID_HANDLE_VALUE;
    if (refused && userLogAllowed && error == ERROR_ACCESS_DENIED)
        file = OpenUserLog(path);
    processLoggingEnabled = wasEnabled;
    if (file != INVALID_HANDLE_VALUE) {
        std::unique_lock lock(chainMutex);
        processName = ProcessName();
        RemoveTargets();
        InstallTargets(file);
    }
    // To the user's own log when it took over, else to the target before.
    if (refused)
        LogError("Unable to open logfile %s: %d", path, int(error));

    wxLog::SetLogLevel(wxLOG_Message);
    const int level = GetLogLevel();
    if (level != wxLOG_Message) {
        LogMessage("Changing log level to %d", level);
        wxLog::SetLogLevel(static_cast<wxLogLevel>(level));
    }
    wxLog::SetVerbose(true);
    return file != INVALID_HANDLE_VALUE;
}

} // namespace

bool OpenLogFile()
{
    return OpenLog(false);
}

bool OpenDesktopLogFile()
{
    return OpenLog(true);
}

void CloseLogFile()
{
    std::unique_lock lock(chainMutex);
    RemoveTargets();
}

void RotateLogFile()
{
    const wxString path = GetDataFilePath(1);
    HANDLE log = CreateFileW(path.wc_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_ALWAYS, 0, nullptr);
    if (log == INVALID_HANDLE_VALUE) {
        LogError("Unable to open log file to rotate: %d", int(GetLastError()));
        return;
    }
    const wxString keptPath = path + L".1";
    HANDLE kept = CreateFileW(keptPath.wc_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (kept == INVALID_HANDLE_VALUE) {
        LogError("Unable to open temporary file to rotate log: %d", int(GetLastError()));
        CloseHandle(log);
        return;
    }

    // No logging while the whole-file lock is held: this process's own
    // lines would wait for it forever.
    const std::int64_t cutOff = wxGetUTCTimeMillis().GetValue() - rotationAge;
    const bool locked = LockWholeFile(log);
    // Most rotations drop nothing: the log is then left as it is, not
    // copied out and back.
    const std::optional<bool> hasOldLines = locked ? HasOldLines(log, cutOff) : std::nullopt;
    const bool rotated = hasOldLines && (!*hasOldLines || (SetFilePointerEx(log, 0, nullptr, FILE_BEGIN) &&
                                                           CopyRecentLines(log, kept, cutOff) && CopyBack(kept, log)));
    const DWORD error = GetLastError();
    if (locked)
        UnlockFile(log, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF);
    CloseHandle(kept);
    CloseHandle(log);
    if (!rotated) {
        LogError("Unable to rotate log file: %d", int(error));
        return;
    }

    HANDLE appender = OpenForAppending(path);
    if (appender == INVALID_HANDLE_VALUE)
        return;
    std::unique_lock lock(chainMutex);
    if (!fileTarget) {
        CloseHandle(appender);
        return;
    }
    RemoveTargets();
    InstallTargets(appender);
}

bool LockLogFileEnd(HANDLE file, DWORD byteCount, std::int64_t* position)
{
    // The end may move between seeking and locking: the lock counts only
    // when the end is still where it was.
    const auto lockAtEnd = [&](bool wait) {
        std::int64_t end = 0;
        std::int64_t check = 0;
        if (!SetFilePointerEx(file, 0, &end, FILE_END))
            return false;
        OVERLAPPED at{};
        at.Offset = DWORD(end);
        at.OffsetHigh = DWORD(end >> 32);
        const DWORD flags = LOCKFILE_EXCLUSIVE_LOCK | (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
        if (!LockFileEx(file, flags, 0, byteCount, 0, &at))
            return false;
        if (SetFilePointerEx(file, 0, &check, FILE_END) && check == end) {
            *position = end;
            return true;
        }
        UnlockFile(file, at.Offset, at.OffsetHigh, byteCount, 0);
        return false;
    };
    for (int attempt = 0; attempt <= 1000; ++attempt) {
        if (lockAtEnd(false))
            return true;
        wxMilliSleep(10);
    }
    // A line is never written unlocked, where a rotation could overwrite it.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (lockAtEnd(true))
            return true;
    }
    return false;
}

void SuppressThreadLogging()
{
    ++suppressionCount;
}

void ResumeThreadLogging()
{
    --suppressionCount;
}

bool IsThreadLoggingSuppressed()
{
    return suppressionCount > 0;
}

bool IsLogLevelInForce(wxLogLevel level)
{
    return processLoggingEnabled && level <= wxLog::GetLogLevel() && level < wxLOG_Debug &&
           (level != wxLOG_Info || wxLog::GetVerbose());
}

void WriteLogMessage(wxLogLevel level, const wxString& text)
{
    if (!IsLogLevelInForce(level))
        return;
    wxLogRecordInfo info(__FILE__, __LINE__, __func__, nullptr);
    info.timestampMS = wxGetUTCTimeMillis().GetValue();
    info.timestamp = static_cast<time_t>(info.timestampMS / 1000);
    std::shared_lock lock(chainMutex);
    if (wxLog* target = wxLog::GetActiveTarget())
        target->LogRecord(level, text, info);
}

wxString AppendSystemError(const wxString& text, DWORD error)
{
    return text + wxString::Format(" (error %ld: %s)", long(error), DescribeError(error));
}
