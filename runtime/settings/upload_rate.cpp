#include "runtime/settings/upload_rate.h"

#include "runtime/settings/option_keys.h"
#include "runtime/settings/user_info.h"
#include "runtime/text/split_string.h"

#include <algorithm>
#include <climits>
#include <cwctype>
#include <set>

namespace {

int SaturateToInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// One signed decimal number as "%d" reads it; a number outside the 32-bit
// range does not read.
bool ReadNumber(const wchar_t*& text, int& value)
{
    while (std::iswspace(*text))
        ++text;
    const bool negative = *text == L'-';
    if (*text == L'-' || *text == L'+')
        ++text;
    if (!std::iswdigit(*text))
        return false;
    std::int64_t magnitude = 0;
    for (; std::iswdigit(*text); ++text) {
        magnitude = magnitude * 10 + (*text - L'0');
        if (magnitude > std::int64_t(INT_MAX) + 1)
            return false;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > INT_MAX)
        return false;
    value = static_cast<int>(signedValue);
    return true;
}

} // namespace

bool ReadThrottleLine(const wxString& line, int& start, int& end, int& rate)
{
    const wchar_t* text = line.wc_str();
    return ReadNumber(text, start) && *text++ == L':' && ReadNumber(text, end) && *text++ == L':' &&
           ReadNumber(text, rate);
}

int FindThrottleWindow(wxDateTime& windowEnd, int secondOfDay, const wxString& throttle)
{
    for (const wxString& line : SplitString(throttle, L'\n', 0)) {
        if (line.empty())
            continue;
        int start = 0, end = 0, rate = 0;
        if (!ReadThrottleLine(line, start, end, rate))
            break;
        if (start <= secondOfDay && secondOfDay <= end) {
            if (end < 86400)
                windowEnd.SetHour(end / 3600).SetMinute(end / 60 % 60).SetSecond(end % 60);
            else
                windowEnd = windowEnd.GetDateOnly() + wxTimeSpan::Hours(24);
            return rate;
        }
    }
    windowEnd += wxTimeSpan::Seconds(15);
    return -1;
}

bool HaveSameThrottleLimits(const wxString& first, const wxString& second)
{
    // The rate can change only where a window starts or just after one
    // ends: comparing at those seconds compares the whole day.
    std::set<int> boundaries{0};
    for (const wxString* schedule : {&first, &second}) {
        for (const wxString& line : SplitString(*schedule, L'\n', 0)) {
            int start = 0, end = 0, rate = 0;
            if (!ReadThrottleLine(line, start, end, rate))
                continue;
            for (const std::int64_t boundary : {std::int64_t(start), std::int64_t(end) + 1})
                if (boundary >= 0 && boundary < 86400)
                    boundaries.insert(int(boundary));
        }
    }
    const wxDateTime now = wxDateTime::Now();
    for (const int secondOfDay : boundaries) {
        wxDateTime firstEnd = now, secondEnd = now;
        if (FindThrottleWindow(firstEnd, secondOfDay, first) != FindThrottleWindow(secondEnd, secondOfDay, second))
            return false;
    }
    return true;
}

wxString BuildQuibFactorThrottle()
{
    const int factor = GetQuibFactor();
    if (factor == 100)
        return wxString();
    std::int64_t bandwidth = GetBandwidth();
    if (bandwidth == 0)
        bandwidth = GetSpeedCap();
    // No cap and nothing measured: a share of an unbounded rate is no
    // limit, not the rate 0 that the sum would give.
    if (bandwidth < 0)
        return wxString();
    // factor * bandwidth / 100 without overflowing 64 bits.
    const std::int64_t rate = bandwidth / 100 * factor + bandwidth % 100 * factor / 100;
    return wxString::Format("0:86400:%d", SaturateToInt(rate));
}

int UploadRateLimit::Get(bool userActive, const wxDateTime& now)
{
    const wxString throttle = GetThrottle();
    const wxString quibFactorThrottle = BuildQuibFactorThrottle();
    const bool active = userActive && !quibFactorThrottle.empty();
    if (throttle == lastThrottle && quibFactorThrottle == lastQuibFactorThrottle && active == lastActive &&
        now.IsEarlierThan(windowEnd))
        return rate;
    lastThrottle = throttle;
    lastQuibFactorThrottle = quibFactorThrottle;
    lastActive = active;

    const int secondOfDay = now.GetHour() * 3600 + now.GetMinute() * 60 + now.GetSecond();
    wxDateTime scheduleEnd = now;
    wxDateTime shareEnd = now;
    const int scheduled = FindThrottleWindow(scheduleEnd, secondOfDay, throttle);
    const int shared = FindThrottleWindow(shareEnd, secondOfDay, quibFactorThrottle);
    // The lower of the two, -1 standing for no limit.
    if (!active || (scheduled != -1 && scheduled < shared))
        rate = scheduled;
    else
        rate = shared != -1 ? shared : scheduled;
    windowEnd = std::min(scheduleEnd, shareEnd);

    const std::int64_t cap = GetSpeedCap();
    if (cap != -1 && (rate == -1 || rate > cap))
        rate = SaturateToInt(cap);
    return rate;
}

int GetUploadRateLimit(bool userActive)
{
    static UploadRateLimit limit;
    // From the wall clock alone: Now() works out the local time, reading
    // the zone file, and Get needs it only when it recomputes.
    return limit.Get(userActive, wxDateTime(wxDateTime::GetTimeNow()));
}
