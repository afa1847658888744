#include "runtime/log/log_targets.h"

#include "platform/files/files.h"
#include "runtime/log/log.h"
#include "runtime/log/log_time_stamp.h"

wxLogWin32::wxLogWin32(HANDLE file, const wxString& processName) : file(file), processName(processName)
{
}

wxLogWin32::~wxLogWin32()
{
    CloseHandle(file);
}

void wxLogWin32::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info)
{
    const wchar_t* levelWord = level == wxLOG_Error ? L"Error: " : level == wxLOG_Warning ? L"Warning: " : L"";
    const wxString line =
        FormatLogTimeStamp(info.timestampMS) + L" " + processName + L": " + levelWord + message + L"\r\n";
    const wxScopedCharBuffer bytes = line.utf8_str();
    const DWORD length = static_cast<DWORD>(bytes.length());
    std::int64_t position = 0;
    // Only whole lines under the lock: a rotation rewrites the file meanwhile.
    if (!LockLogFileEnd(file, length, &position))
        return;
    DWORD written = 0;
    // A line cut short (a full disk) is taken back, so that the next one
    // starts a line of its own.
    if (!WriteFile(file, bytes.data(), length, &written, nullptr) || written != length) {
        if (SetFilePointerEx(file, position, nullptr, FILE_BEGIN))
            SetEndOfFile(file);
    }
    UnlockFile(file, DWORD(position), DWORD(position >> 32), length, 0);
    FlushFileBuffers(file);
}

wxLogNullThreadLogSink::wxLogNullThreadLogSink() : previous(wxLog::SetActiveTarget(this))
{
}

wxLogNullThreadLogSink::~wxLogNullThreadLogSink()
{
    wxLog::SetActiveTarget(previous);
}

void wxLogNullThreadLogSink::Flush()
{
    if (previous)
        previous->Flush();
}

void wxLogNullThreadLogSink::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info)
{
    if (previous && !IsThreadLoggingSuppressed())
        previous->LogRecord(level, message, info);
}
