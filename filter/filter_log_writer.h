// The filter log as the daemon writes it: UTF-16LE lines, LF-terminated,
// "time|device|path|OPERATION[|parameters]" and the control lines
// "time|STARTUP|Zet|00000000" and "time|SHUTDOWN|Zet|00000000|00000000"
// (filter_log_parser.h of the service reads them). Names are written as
// the drive map names them, so "|", ":" and line breaks in a Linux name
// reach the log escaped.
//
// Lines are gathered and written in one go per batch of events. Lines that
// cannot be written (no log set yet, a full disk) are a gap: the next line
// written is a STARTUP stamped with the time of the first line lost, which
// the service takes for blindness since then. A line cut short by a failed
// write is cut off the file again.
#pragma once

#include "platform/base/win_types.h"
#include "runtime/system/device_path.h"

#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

class FilterLogWriter {
public:
    FilterLogWriter() = default;
    ~FilterLogWriter();
    FilterLogWriter(const FilterLogWriter&) = delete;
    FilterLogWriter& operator=(const FilterLogWriter&) = delete;

    // Makes path (Windows form) the log, appending; the previous log is
    // written out and closed first. False with the reason, the previous log
    // then staying the log.
    bool Open(const wxString& path, std::string& reason);
    bool IsOpen() const { return file != INVALID_HANDLE_VALUE; }
    const wxString& Path() const { return path; }
    // True when a line went into the log since it was opened, or one waits.
    bool HasLines() const { return linesSinceOpen || !pending.empty() || gapSince != -1; }

    // Logging (re)starts at time: a STARTUP line.
    void Startup(std::int64_t time);
    void Shutdown(std::int64_t time);
    // Changes since time may be missing.
    void Gap(std::int64_t time);
    void Operation(std::int64_t time, const DevicePath& file, const wchar_t* operation,
                   const std::wstring& parameters = {});

    // Writes the gathered lines; a failure turns them into a gap.
    void Flush();

private:
    void Append(std::int64_t time, const std::wstring& rest);

    HANDLE file = INVALID_HANDLE_VALUE;
    wxString path;
    std::vector<std::uint8_t> pending;
    std::int64_t pendingSince = -1; // time of the first pending line
    std::int64_t gapSince = -1;
    // A failed write left part of a line that could not be cut off.
    bool tornLine = false;
    bool linesSinceOpen = false;
};
