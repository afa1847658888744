// Keeps the lines logged while it lives, for a test to read.
#pragma once

#include <wx/log.h>

#include <mutex>
#include <string>

class LogCapture : public wxLog {
public:
    LogCapture() : previous(wxLog::SetActiveTarget(this)) { wxLog::SetLogLevel(wxLOG_Info); }
    ~LogCapture() override
    {
        wxLog::SetActiveTarget(previous);
        wxLog::SetLogLevel(wxLOG_Message);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text()
    {
        std::lock_guard lock(mutex);
        return text;
    }

protected:
    // Workers log on their own threads.
    void DoLogRecord(wxLogLevel, const wxString& message, const wxLogRecordInfo&) override
    {
        std::lock_guard lock(mutex);
        text += message.utf8_string() + "\n";
    }

private:
    wxLog* previous;
    std::mutex mutex;
    std::string text;
};
