/*
 * Turns one log file into change-journal entries and scan-cache updates. ParseFilterLog opens the
 * file, ReadLines cuts its bytes into lines, and LogParser splits each line and treats it as a
 * control line, which changes the result and the caller's blindness state, or as an operation
 * line, which is journaled under a file id. The created and removed paths are gathered meanwhile
 * and reach the scan cache only after the journal work has ended without a journal failure.
 */
#include "service/filter/filter_log_parser.h"

#include "platform/files/files.h"
#include "platform/resources/utf16_text.h"
#include "runtime/filter/filter_interface.h"
#include "runtime/filter/filter_log_line.h"
#include "runtime/folders/data_files.h"
#include "runtime/log/log.h"
#include "runtime/results/result_codes.h"
#include "runtime/settings/state_keys.h"
#include "runtime/system/device_path.h"
#include "runtime/system/volume_map.h"
#include "service/filter/filter_handler_state.h"
#include "stores/changes/changes.h"
#include "stores/scan/scan_cache.h"
#include "stores/selection/always_excluded.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// In 16-bit units, so one read asks for at most 8192 bytes.
constexpr size_t kReadUnits = 4096;
// No path is longer than 32767 units; a longer line is damage, not a
// reason to hold the whole file in memory.
constexpr size_t kMaxLineUnits = 65536;
// Invalid write parameters logged one by one; the ones after these are only counted and summed up
// by Finish.
constexpr int kReportedInvalidWrites = 10;

bool SameDevicePath(const DevicePath& a, const DevicePath& b)
{
    return a.device == b.device && a.path == b.path;
}

// The state of parsing one file. It writes through references to the caller's blindTimestamp and
// shutdownSeen, while result, added and removed are collected by the caller once the lines are
// read.
class LogParser {
public:
    LogParser(const wxString& logPath, FilterLogUpdater& journal, std::int64_t& blindTimestamp, bool& shutdownSeen)
        : journal(journal), blindTimestamp(blindTimestamp), shutdownSeen(shutdownSeen),
          logDevicePath(MakeDevicePath(logPath)), journalDevicePath(MakeDevicePath(GetDataFilePath(3))),
          caseFix(GetFilterHandlerState().caseFix.load())
    {
    }

    // False when parsing must stop (result says why).
    bool ParseLine(const wxString& line);
    void Finish();

    // A later assignment replaces an earlier one; lines that are merely malformed leave it alone.
    std::int32_t result = FilterPassResult::Processed;
    // A path is in at most one of the two sets, because the last operation on it moves it. After
    // RENAME a, CREATE b, DELETE b, added is empty and removed holds a and b.
    PathSet added;
    PathSet removed;

private:
    void ParseControlLine(const wxString& line, const std::vector<wxString>& fields, std::int64_t timestamp);
    bool ParseOperationLine(const wxString& line, const std::vector<wxString>& fields, std::int64_t timestamp);
    std::int64_t LookUpFileId(const DevicePath& devicePath, bool fixCase);
    std::uint32_t Word(const wxString& text) const;

    FilterLogUpdater& journal;
    std::int64_t& blindTimestamp;
    bool& shutdownSeen;
    const DevicePath logDevicePath;
    const DevicePath journalDevicePath;
    const bool caseFix;
    // True only while the line just parsed was a journaled RENAME, so that a CREATE directly after
    // it is known to be the new name.
    bool previousWasRename = false;
    int invalidWrites = 0;
};

// A malformed line is logged and skipped with true, so damage in one place does not cost the rest
// of the file.
bool LogParser::ParseLine(const wxString& line)
{
    const std::vector<wxString> fields = SplitFilterLogLine(line);
    std::int64_t timestamp = 0;
    if (fields.size() < 4 || !ParseFilterTimestamp(fields[0], timestamp)) {
        LogWarning("Invalid filter log line: %s", line);
        previousWasRename = false;
        return true;
    }
    // The volume test comes first, so an operation on a known volume is never taken for a control
    // line, even when its path field equals the control tag.
    if (!IsKnownVolumeDevice(fields[1]) && fields[2] == kFilterControlTag) {
        ParseControlLine(line, fields, timestamp);
        previousWasRename = false;
        return true;
    }
    return ParseOperationLine(line, fields, timestamp);
}

// An error word that is not hexadecimal counts as an error.
std::uint32_t LogParser::Word(const wxString& text) const
{
    std::uint32_t word = 0;
    return ParseFilterWord(text, word) ? word : 0xFFFFFFFFu;
}

// ParseLine has made sure of four fields, so fields[3] may be read here; fields[4] needs the size
// check.
void LogParser::ParseControlLine(const wxString& line, const std::vector<wxString>& fields, std::int64_t timestamp)
{
    const wxString& keyword = fields[1];
    if (keyword == kFilterStartup) {
        // Each SHUTDOWN excuses one STARTUP: in the order SHUTDOWN, STARTUP, STARTUP, the second
        // STARTUP counts as blindness.
        if (shutdownSeen) {
            shutdownSeen = false;
            return;
        }
        LogError("Filter blind from fresh install or improper shutdown");
        // The earliest gap of the file: changes since then may be missing.
        if (blindTimestamp == -1 || timestamp < blindTimestamp)
            blindTimestamp = timestamp;
        result = FilterPassResult::DriverBlind;
    } else if (keyword == kFilterShutdown) {
        shutdownSeen = true;
        if (fields.size() >= 5) {
            const std::uint32_t first = Word(fields[3]);
            const std::uint32_t second = Word(fields[4]);
            // This pair of words is only a warning and leaves the result as it was. With any other
            // pair the first word decides, and the second is just logged.
            if (first == 4 && second == 0xC0000189u) {
                LogWarning("Filter warning (from previous shutdown): 0x%08x, 0x%08x", first, second);
            } else if (first != 0) {
                LogError("Filter error (from previous shutdown): 0x%08x, 0x%08x", first, second);
                result = FilterPassResult::DriverError;
            }
        } else if (const std::uint32_t word = Word(fields[3]); word != 0) {
            LogError("Filter error (from previous shutdown): 0x%08x", word);
            result = FilterPassResult::DriverError;
        }
    } else if (keyword == kFilterError) {
        // Logged only; the result of the pass does not change.
        if (fields.size() >= 5)
            LogError("Error message in filter log: 0x%08x, 0x%08x.", Word(fields[3]), Word(fields[4]));
        else
            LogWarning("Invalid filter log error message: %s", line);
    }
}

// Returns false only when no file id was found or the journal refused the entry. Excluded,
// malformed and unknown operations return true and add nothing.
bool LogParser::ParseOperationLine(const wxString& line, const std::vector<wxString>& fields, std::int64_t timestamp)
{
    // Read and cleared at once, so every early return below leaves the flag false.
    const bool afterRename = previousWasRename;
    previousWasRename = false;
    const DevicePath devicePath{fields[1], fields[2]};
    const wxString localPath = DevicePathToLocalPath(devicePath);
    // The log and the journal themselves are left out, as otherwise recording changes would itself
    // produce changes to record in the next pass.
    if ((!localPath.empty() && IsAlwaysExcludedPath(localPath)) || SameDevicePath(devicePath, logDevicePath) ||
        SameDevicePath(devicePath, journalDevicePath))
        return true;

    const wxString& operation = fields[3];
    std::int32_t type = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    if (operation == kFilterWrite) {
        if (fields.size() < 5) {
            LogWarning("Invalid filter log write entry: %s", line);
            return true;
        }
        if (!ParseWriteParams(fields[4], start, end)) {
            // The counter goes on past the limit, since Finish needs the full number.
            if (++invalidWrites <= kReportedInvalidWrites)
                LogWarning("Invalid filter log write param: %s", line);
            return true;
        }
        type = OpWrite;
    } else if (operation == kFilterTruncate) {
        if (fields.size() < 5) {
            LogWarning("Invalid filter log truncate entry: %s", line);
            return true;
        }
        if (!ParseTruncateParams(fields[4], start, end)) {
            LogWarning("Invalid filter log truncate param: %s", line);
            return true;
        }
        type = OpTruncate;
    } else if (operation == kFilterCreate) {
        // The new name of a renamed folder: the run scans created folders.
        const DWORD attributes = afterRename ? GetFileAttributesW(localPath.wc_str()) : INVALID_FILE_ATTRIBUTES;
        // INVALID_FILE_ATTRIBUTES has all bits set, so the directory bit alone would make a folder
        // of a path that is gone. Such a path, like a CREATE that follows no RENAME, becomes a
        // plain OpCreate.
        type = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? OpCreateDirectory
                                                                                                : OpCreate;
    } else if (operation == kFilterRename) {
        type = OpRename;
    } else if (operation == kFilterDelete) {
        type = OpDelete;
    } else {
        LogWarning("Unknown filter log operation: %s", operation);
        return true;
    }

    // The key uses the path as logged, before any case fix, so a cache hit also saves that
    // conversion.
    const wxString cacheKey = devicePath.device + L":" + devicePath.path;
    std::int64_t fileId = -1;
    // The logged name has just gone away, so it is looked up as written, without the case fix. Its
    // cached id is dropped so that a later write to the same path is looked up afresh.
    if (type == OpRename || type == OpDelete) {
        fileId = LookUpFileId(devicePath, false);
        ForgetCachedFileId(cacheKey);
    } else {
        // Only writes and truncates trust the cache; a create always looks its id up and then
        // caches it.
        if (type == OpWrite || type == OpTruncate)
            fileId = FindCachedFileId(cacheKey);
        if (fileId == -1) {
            fileId = LookUpFileId(devicePath, caseFix);
            if (fileId != -1)
                CacheFileId(cacheKey, fileId);
        }
    }
    // Going on without this entry would lose a change silently, so parsing stops here and the
    // failure result keeps the scan cache untouched.
    if (fileId == -1 || !journal.AddEntry(fileId, timestamp, type, start, end)) {
        result = FilterPassResult::JournalFailed;
        return false;
    }
    previousWasRename = type == OpRename;
    // A path with no local form is journaled but cannot be put in the scan-cache sets.
    if (localPath.empty())
        return true;
    if (type == OpCreate || type == OpCreateDirectory) {
        added.insert(localPath);
        removed.erase(localPath);
    } else if (type == OpRename || type == OpDelete) {
        removed.insert(localPath);
        added.erase(localPath);
    }
    return true;
}

std::int64_t LogParser::LookUpFileId(const DevicePath& devicePath, bool fixCase)
{
    const DevicePath named = fixCase ? ToLongDevicePath(devicePath) : devicePath;
    return journal.GetFileId(named.device, named.path);
}

// To be called after the last line: with 13 invalid write parameters, ten were logged and this
// reports 3 more.
void LogParser::Finish()
{
    if (invalidWrites > kReportedInvalidWrites)
        LogWarning("%d more invalid filter log write params.", invalidWrites - kReportedInvalidWrites);
}

// Reads the file in blocks and hands each line to the parser; false when
// the parser stopped.
bool ReadLines(HANDLE file, LogParser& parser)
{
    std::vector<std::uint8_t> block(kReadUnits * 2);
    // The bytes of the current line, which may span several blocks.
    std::vector<std::uint8_t> line;
    bool overlong = false;
    // Ends a line at its LF or at the end of the file. An overlong line is not parsed; its first
    // 200 bytes, 100 units, are logged.
    const auto endLine = [&]() {
        bool goOn = true;
        if (overlong)
            LogWarning("Invalid filter log line: %s", DecodeUtf16(line.data(), std::min<size_t>(line.size(), 200)));
        else
            goOn = parser.ParseLine(DecodeUtf16(line.data(), line.size()));
        line.clear();
        overlong = false;
        return goOn;
    };
    // A unit split across two reads: its first byte waits at the front.
    size_t carried = 0;
    for (;;) {
        DWORD read = 0;
        // A failed read ends the loop just like the end of the file.
        if (!ReadFile(file, block.data() + carried, DWORD(block.size() - carried), &read, nullptr) || read == 0)
            break;
        const size_t available = carried + read;
        size_t at = 0;
        for (; at + 1 < available; at += 2) {
            // Both bytes are tested, because the low byte alone also matches other characters,
            // such as U+010A, stored as 0A 01.
            if (block[at] == L'\n' && block[at + 1] == 0) {
                if (!endLine())
                    return false;
            } else if (line.size() < kMaxLineUnits * 2) {
                line.push_back(block[at]);
                line.push_back(block[at + 1]);
            } else {
                // Further units are dropped until the next LF, so the buffer stays within 131072
                // bytes.
                overlong = true;
            }
        }
        // Either 0 or 1: with 8191 bytes available the loop stops at 8190 and one byte is carried,
        // and the next read fills the block behind it.
        carried = available - at;
        if (carried)
            block[0] = block[at];
    }
    // The last line may lack its LF; a single odd byte left at the end is ignored.
    return line.empty() || endLine();
}

} // namespace

std::int32_t ParseFilterLog(const wxString& path, std::int64_t& blindTimestamp, bool& shutdownSeen)
{
    HANDLE file = CreateFileW(path.wc_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        LogError("Failed to open filter log %s for parsing: %d", path, int(GetLastError()));
        return FilterPassResult::LogNotOpened;
    }
    std::int32_t result = FilterPassResult::Processed;
    // These outlive the try block, so the journal object is already destroyed when the scan cache
    // is opened.
    PathSet added;
    PathSet removed;
    try {
        FilterLogUpdater journal;
        LogParser parser(path, journal, blindTimestamp, shutdownSeen);
        // The return value is not needed, as a stopped parser has set its result.
        ReadLines(file, parser);
        parser.Finish();
        result = parser.result;
        added.swap(parser.added);
        removed.swap(parser.removed);
    } catch (const FilterLogUpdaterException& error) {
        LogError("Failed to update filter log: %s", error.GetMessage());
        result = FilterPassResult::JournalNotUpdated;
    } catch (const wxSQLite3Exception& error) {
        LogError("Failed to use filter distil log: %s", error.GetMessage());
        result = FilterPassResult::JournalFailed;
    }
    CloseHandle(file);
    // A damaged journal is made anew by its writer at the next pass; this
    // log stays for that pass, and a busy or full disk loses nothing.
    if (result == FilterPassResult::JournalFailed || result == FilterPassResult::JournalNotUpdated)
        return result;
    if (!added.empty() || !removed.empty()) {
        ScanCache cache;
        // Each is tried; a cache that missed a change is built anew by the
        // next run's scans.
        const bool results[] = {cache.AddSetContentsFromSet(added), cache.AddFsContentsFromSet(added),
                                cache.RemoveSetContentsFromSet(removed), cache.RemoveFsContentsFromSet(removed)};
        // The array has already run all four updates; joining the calls with && would skip those
        // after the first failure. One failure is enough to request both scans.
        if (!std::all_of(std::begin(results), std::end(results), [](bool done) { return done; })) {
            SetSetScan(true);
            SetFsScan(true);
        }
    }
    return result;
}
