// The two log targets of a process: wxLogWin32 writes whole lines to the
// shared log file; wxLogNullThreadLogSink sits in front of it and drops the
// messages of threads that suppress logging.
#pragma once

#include "platform/base/win_types.h"

#include <wx/log.h>

class wxLogWin32 : public wxLog {
public:
    // Takes ownership of file, an append handle on the log file.
    wxLogWin32(HANDLE file, const wxString& processName);
    ~wxLogWin32() override;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

private:
    HANDLE file;
    wxString processName;
};

class wxLogNullThreadLogSink : public wxLog {
public:
    // Becomes the active target; the one active before receives the messages.
    wxLogNullThreadLogSink();
    // Makes the previous target active again.
    ~wxLogNullThreadLogSink() override;

    void Flush() override;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

private:
    wxLog* previous;
};
