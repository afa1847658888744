#include "service/filter/filter_log_rotation.h"

#include "platform/files/files.h"
#include "runtime/filter/filter_interface.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "service/filter/filter_device.h"
#include "service/filter/filter_log_parser.h"

#include <map>
#include <string>
#include <vector>

namespace {

// Left-over logs above this size in two or more files are not worth
// parsing: the recovery is cheaper.
constexpr std::int64_t kMaxLeftoverBytes = 0x9600000;

bool FileExists(const wxString& path)
{
    return GetFileAttributesW(path.wc_str()) != INVALID_FILE_ATTRIBUTES;
}

// Built by concatenation: a backup run asks for a dozen names per file,
// which a formatted string made a visible part of its pass.
wxString RotatedName(const wxString& logPath, int index)
{
    return index == 0 ? logPath : logPath + L'.' + wxString(std::to_wstring(index));
}

// The logs there are, index to size, from one listing of their folder: a
// backup run passes once per file, and a look-up of each name a log may
// have cost every pass some twenty system calls.
std::map<int, std::int64_t> ListLogs(const wxString& logPath)
{
    std::map<int, std::int64_t> logs;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((logPath + L"*").wc_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return logs;
    const wxString name = logPath.AfterLast(L'\\');
    do {
        const wxString foundName(found.cFileName);
        wxString suffix;
        long index = 0;
        if (foundName != name && !(foundName.StartsWith(name + L'.', &suffix) && suffix.ToLong(&index) &&
                                   index > 0 && RotatedName(name, int(index)) == foundName))
            continue;
        logs[int(index)] = std::int64_t(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return logs;
}

// The size of a log file, or -1 when there is none.
std::int64_t LogSize(const wxString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.wc_str(), 0, &data))
        return -1;
    return std::int64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// A parse that read the whole log: its lines are in the journal.
bool WasRead(std::int32_t result)
{
    return result == FilterPassResult::Processed || result == FilterPassResult::DriverError ||
           result == FilterPassResult::DriverBlind;
}

} // namespace

void DeleteFilterLog(const wxString& path)
{
    if (DeleteFileW(path.wc_str()))
        return;
    LogWarning("Unable to delete log file: %s; truncating it instead.", path);
    HANDLE file = CreateFileW(path.wc_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogWarning("Unable to truncate log file %s: Could not open the file (%d)", path, int(GetLastError()));
        return;
    }
    if (!SetEndOfFile(file))
        LogWarning("Unable to truncate log file %s: %d", path, int(GetLastError()));
    CloseHandle(file);
}

std::int32_t RotateAndParseFilterLog(std::int64_t& blindTimestamp)
{
    std::int32_t status = 0;
    std::uint32_t detail = 0;
    GetFilterStatus(status, detail);
    if (status != 0) {
        LogError("Filter error: 0x%08x, 0x%08x", std::uint32_t(status), detail);
        return status == -2 ? FilterPassResult::DeviceMissing : FilterPassResult::DriverError;
    }
    const wxString logPath = GetDataFilePath(4);
    const std::map<int, std::int64_t> logs = ListLogs(logPath);
    int index = 0;
    while (logs.count(index))
        ++index;
    // A pass that ended between parsing a log and deleting it leaves the
    // log behind; it must be read now, before the journal's changes are
    // backed up, not after, when its old changes would be sent again.
    if (detail == kFilterDetailNothingLogged) {
        bool leftover = false;
        for (const auto& [n, size] : logs)
            leftover = leftover || (n <= index + 9 && size > 0);
        if (!leftover)
            return FilterPassResult::Processed;
    }
    wxString oldLog;
    if (!SetFilterLogFile(RotatedName(logPath, index), oldLog)) {
        index = index == 0 ? 1 : index + 1;
        if (!SetFilterLogFile(RotatedName(logPath, index), oldLog))
            return FilterPassResult::LogNamesRefused;
    }
    if (oldLog.empty())
        LogWarning("Filter did not return an old log file; continuing log parsing");

    // Every name a log may have now but the new one.
    std::vector<wxString> names;
    for (int n = 0; n <= index + 9; ++n) {
        if (n != index)
            names.push_back(RotatedName(logPath, n));
    }
    int count = 0;
    std::int64_t total = 0;
    for (const wxString& name : names) {
        const std::int64_t size = LogSize(name);
        if (size >= 0) {
            ++count;
            total += size;
        }
    }
    if (count >= 2 && total > kMaxLeftoverBytes) {
        for (const wxString& name : names) {
            if (FileExists(name))
                DeleteFilterLog(name);
        }
        return FilterPassResult::LeftoverLogsTooLarge;
    }

    std::int32_t result = FilterPassResult::Processed;
    if (!oldLog.empty() && FileExists(oldLog)) {
        bool shutdownSeen = false;
        result = ParseFilterLog(oldLog, blindTimestamp, shutdownSeen);
        if (!WasRead(result))
            return result;
        DeleteFilterLog(oldLog);
    }
    for (const wxString& name : names) {
        if (name == oldLog || !FileExists(name))
            continue;
        LogWarning("Parsing old log file: %s", name);
        std::int64_t fileBlind = -1;
        bool shutdownSeen = false;
        const std::int32_t fileResult = ParseFilterLog(name, fileBlind, shutdownSeen);
        if (fileResult == FilterPassResult::DriverBlind) {
            if (blindTimestamp == -1 || fileBlind < blindTimestamp)
                blindTimestamp = fileBlind;
            // The gap must be recovered even when the current log was clean.
            if (result == FilterPassResult::Processed)
                result = FilterPassResult::DriverBlind;
        } else if (fileResult != FilterPassResult::Processed) {
            LogWarning("Unable to parse log file: %s (%d)", name, fileResult);
            if (!FilterPassResult::IsFilterPassCode(fileResult))
                result = fileResult;
        }
        // A log not read to its end keeps its changes for a later pass.
        if (WasRead(result) && WasRead(fileResult))
            DeleteFilterLog(name);
    }
    return result;
}
