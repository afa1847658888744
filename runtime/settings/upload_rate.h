// The upload-rate limit that the upload loop of a backup session asks for
// before each chunk. It combines the upload schedule (option "throttle"),
// the share of the measured bandwidth ("cache" value "bandwidth") that
// uploads may use while the user is active (option "quibfactor") and the
// speed cap (option "speedcap"). Rates are bits per second; -1 means no
// limit and 0 means no sending.
//
// A schedule is text of lines "start:end:rate" separated by "\n" (empty
// lines skipped): start and end are seconds since local midnight, the
// window covering both inclusive; windows do not wrap past midnight and an
// end of 86400 or more reaches the end of the day.
//
// Thread-safety: FindThrottleWindow and BuildQuibFactorThrottle are safe
// from any thread. An UploadRateLimit, and so GetUploadRateLimit, is used by
// one thread at a time (the upload loop of the one running session).
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

// The rate of the first line of throttle whose window holds secondOfDay,
// with windowEnd (entering as the current local time) moved to the end of
// that window. When no line holds it, or a line before the match is not
// three numbers, -1 and windowEnd moved 15 seconds on, so that the limit
// is looked at again soon.
int FindThrottleWindow(wxDateTime& windowEnd, int secondOfDay, const wxString& throttle);

// One line "start:end:rate", each number read as "%d" reads one (blanks
// before it, a sign, 32 bits at most); anything after the rate is ignored.
// False when the line does not start with three such numbers.
bool ReadThrottleLine(const wxString& line, int& start, int& end, int& rate);

// Whether two schedules give the same rate at every second of the day, as
// FindThrottleWindow reads them.
bool HaveSameThrottleLimits(const wxString& first, const wxString& second);

// A one-line schedule covering the whole day with the share of the
// bandwidth that uploads may use while the user is active; the empty text
// when that share is the whole bandwidth or there is no bound to share.
wxString BuildQuibFactorThrottle();

class UploadRateLimit {
public:
    // The limit at local time now, userActive meaning input was seen lately.
    // Recomputed only when the schedules or the activity changed, or the
    // window it was computed for has ended; a change of the speed cap alone
    // waits for that.
    int Get(bool userActive, const wxDateTime& now);

    // Until when the last computed rate holds.
    const wxDateTime& GetWindowEnd() const { return windowEnd; }

private:
    wxString lastThrottle;
    wxString lastQuibFactorThrottle;
    bool lastActive = false;
    // The epoch: the first call always computes.
    wxDateTime windowEnd{static_cast<time_t>(0)};
    int rate = -1;
};

// The process's limit at the current local time. REQUIRES: one caller at a
// time.
int GetUploadRateLimit(bool userActive);
