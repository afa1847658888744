// The shared log file: every process of the system appends its diagnostics
// to one file in the Data folder, each line under a byte-range lock.
//
// The base library's log levels and active target are used as they are, but
// messages are handed to the target directly on the calling thread: the
// base library would hold worker threads' lines until a main loop flushes
// them, and the service has no main loop. Safe from any thread; logging can
// be suppressed per thread (SuppressThreadLogging).
#pragma once

#include <wx/log.h>
#include <wx/string.h>

#include "platform/base/last_error.h"

// Installs the file target; false when the Data folder or the file cannot be had.
bool OpenLogFile();
// OpenLogFile for a desktop program, which runs as its user: when the shared
// log refuses the user, the user's own log of that name in the folder
// "<local application data>\<product prefix>" takes the lines instead,
// beginning with the refusal, so that no complaint waits for the user in a
// message box. True when either log is open.
bool OpenDesktopLogFile();
// Drops lines older than 14 days; called at the end of each backup run.
void RotateLogFile();
// Takes the file target down again (process exit and tests).
void CloseLogFile();

// Moves to the end of file and locks the byteCount bytes about to be
// written there; position receives that end.
bool LockLogFileEnd(HANDLE file, DWORD byteCount, std::int64_t* position);

// Nestable per-thread suppression of logging, for work whose failures are
// expected (registry probing, stopping threads).
void SuppressThreadLogging();
void ResumeThreadLogging();
bool IsThreadLoggingSuppressed();

// Suppresses the calling thread's logging for its lifetime.
class ScopedLogSuppression {
public:
    ScopedLogSuppression() { SuppressThreadLogging(); }
    ~ScopedLogSuppression() { ResumeThreadLogging(); }
    ScopedLogSuppression(const ScopedLogSuppression&) = delete;
    ScopedLogSuppression& operator=(const ScopedLogSuppression&) = delete;
};

// True when a message of level would reach the target; the functions below
// format nothing that would be dropped.
bool IsLogLevelInForce(wxLogLevel level);
// Hands one message to the active target when its level is in force.
void WriteLogMessage(wxLogLevel level, const wxString& text);

template <typename... Args>
void LogError(const wxFormatString& format, const Args&... args)
{
    if (IsLogLevelInForce(wxLOG_Error))
        WriteLogMessage(wxLOG_Error, wxString::Format(format, args...));
}

template <typename... Args>
void LogWarning(const wxFormatString& format, const Args&... args)
{
    if (IsLogLevelInForce(wxLOG_Warning))
        WriteLogMessage(wxLOG_Warning, wxString::Format(format, args...));
}

template <typename... Args>
void LogMessage(const wxFormatString& format, const Args&... args)
{
    if (IsLogLevelInForce(wxLOG_Message))
        WriteLogMessage(wxLOG_Message, wxString::Format(format, args...));
}

template <typename... Args>
void LogStatus(const wxFormatString& format, const Args&... args)
{
    if (IsLogLevelInForce(wxLOG_Status))
        WriteLogMessage(wxLOG_Status, wxString::Format(format, args...));
}

template <typename... Args>
void LogInfo(const wxFormatString& format, const Args&... args)
{
    if (IsLogLevelInForce(wxLOG_Info))
        WriteLogMessage(wxLOG_Info, wxString::Format(format, args...));
}

// An error together with the calling thread's last system error:
// " (error %ld: %s)" is appended with its code and description.
wxString AppendSystemError(const wxString& text, DWORD error);

template <typename... Args>
void LogSysError(const wxFormatString& format, const Args&... args)
{
    const DWORD error = GetLastError();
    if (IsLogLevelInForce(wxLOG_Error))
        WriteLogMessage(wxLOG_Error, AppendSystemError(wxString::Format(format, args...), error));
}
