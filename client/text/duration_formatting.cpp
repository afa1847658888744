/*
 * Turns a number of seconds or milliseconds into a short text of counts and unit words. Estimates
 * are split into units, rounded upwards in steps that grow with the length, and printed from the
 * largest unit down. Elapsed times are cut to one whole unit instead. Both end in the same helper,
 * which picks the singular or plural word.
 */
#include "client/text/duration_formatting.h"

#include "runtime/branding/branding_library.h"

namespace {

constexpr unsigned MinuteUnit = 1168;
constexpr unsigned HourUnit = 1170;
constexpr unsigned DayUnit = 1172;
constexpr unsigned WeekUnit = 1174;
constexpr unsigned MonthUnit = 1176;

constexpr std::uint32_t SecondsPerMonth = 2592000;
constexpr std::uint32_t SecondsPerWeek = 604800;
constexpr std::uint32_t SecondsPerDay = 86400;

wxString Counted(long long count, unsigned singularId)
{
    // The singular text for exactly 1, else the plural, the id after it.
    return wxString::Format("%lld ", count) + wxString(LoadBrandingText(count == 1 ? singularId : singularId + 1));
}

// A duration split into months, weeks, days, hours, minutes and seconds.
struct Parts {
    long long months, weeks, days, hours, minutes, seconds;

    // Any started minute counts as a whole one. This can leave minutes at 60, which the callers
    // carry on into hours.
    void SecondsIntoMinutes()
    {
        if (seconds > 0) {
            ++minutes;
            seconds = 0;
        }
    }

    // Each unit rounded up into the next one, as far as days.
    void Carry()
    {
        // The order matters, as each step may feed the next: 1 week, 1 day and 1 second becomes 1
        // minute, then 1 hour, then a second day, giving 1 week, 2 days.
        SecondsIntoMinutes();
        if (minutes > 0) {
            ++hours;
            minutes = 0;
        }
        if (hours > 0) {
            ++days;
            hours = 0;
        }
        if (days >= 7) {
            ++weeks;
            days -= 7;
        }
    }

    // Seconds into a minute, and each unit that overflows into the next.
    void Normalise()
    {
        SecondsIntoMinutes();
        if (minutes >= 60) {
            ++hours;
            minutes -= 60;
        }
        if (hours >= 24) {
            ++days;
            hours -= 24;
        }
        if (days >= 7) {
            ++weeks;
            days -= 7;
        }
    }
};

// Minutes under an hour: 0 and 1 as 1, then up to 5, to a multiple of 5
// below 15, to a multiple of 15 from there (60 being an hour).
void RoundMinutes(Parts& parts)
{
    long long& minutes = parts.minutes;
    // Adding 14 before dividing by 15 rounds up: 16 gives 30 / 15 * 15 = 30, and 46 gives 60,
    // which becomes an hour below. Likewise 2 gives 5 and 11 gives 15. Since 0 becomes 1, the
    // caller always has a unit to print.
    if (minutes >= 15)
        minutes = (minutes + 14) / 15 * 15;
    else if (minutes == 0)
        minutes = 1;
    else if (minutes >= 2)
        minutes = (minutes + 4) / 5 * 5;
    if (minutes == 60) {
        parts.hours = 1;
        minutes = 0;
    }
}

} // namespace

wxString FormatEstimatedDuration(std::uint32_t seconds)
{
    // Weeks are counted over the whole duration here, not within a month: 35 days give 1 month and
    // 5 weeks. The months case therefore counts weeks and days again from what is left, here 0
    // weeks and 5 days.
    Parts parts{seconds / SecondsPerMonth,   seconds / SecondsPerWeek, seconds / SecondsPerDay % 7,
                seconds / 3600 % 24,         seconds / 60 % 60,        seconds % 60};
    if (parts.months > 0) {
        const std::uint32_t rest = seconds - std::uint32_t(parts.months) * SecondsPerMonth;
        parts.weeks = rest / SecondsPerWeek;
        parts.days = rest / SecondsPerDay % 7;
        parts.Carry();
    } else if (parts.weeks > 0) {
        parts.Carry();
    } else if (parts.days > 0) {
        parts.SecondsIntoMinutes();
        if (parts.minutes > 0) {
            ++parts.hours;
            parts.minutes = 0;
        }
        if (parts.hours >= 24) {
            ++parts.days;
            parts.hours -= 24;
        }
        if (parts.days >= 7) {
            parts.weeks = 1;
            parts.days -= 7;
        }
    } else if (parts.hours > 0) {
        parts.SecondsIntoMinutes();
        if (parts.minutes >= 60) {
            ++parts.hours;
            parts.minutes -= 60;
        }
        if (parts.hours >= 24) {
            parts.hours -= 24;
            parts.days = 1;
        }
    }
    // For durations under an hour none of the cases above ran, so this is where their seconds
    // become a minute: 59 minutes and 1 second turn into 1 hour.
    parts.Normalise();

    if (parts.months > 0 || parts.weeks > 0 || parts.days > 0) {
        // From a day upwards hours aren't shown, so a started day counts in full: 90000 seconds, 1
        // day and 1 hour, become 2 days.
        if (parts.hours > 0) {
            ++parts.days;
            parts.hours = 0;
        }
        if (parts.days >= 7) {
            ++parts.weeks;
            parts.days -= 7;
        }
    } else if (parts.hours > 12) {
        parts.days = 1;
        parts.hours = parts.minutes = 0;
    } else if (parts.hours > 0) {
        if (parts.minutes > 0) {
            ++parts.hours;
            parts.minutes = 0;
        }
        // 12 hours and 1 minute were just rounded up to 13, which must read as a day like every
        // other duration above 12 hours.
        if (parts.hours == 13) {
            parts.days = 1;
            parts.hours = 0;
        }
    } else {
        RoundMinutes(parts);
    }

    // Largest first: the loop prints the first unit that isn't 0 and adds only its direct
    // neighbour.
    const std::pair<long long, unsigned> units[] = {{parts.months, MonthUnit},
                                                    {parts.weeks, WeekUnit},
                                                    {parts.days, DayUnit},
                                                    {parts.hours, HourUnit},
                                                    {parts.minutes, MinuteUnit}};
    for (size_t i = 0; i < std::size(units); ++i) {
        if (units[i].first == 0)
            continue;
        wxString text = Counted(units[i].first, units[i].second);
        if (i + 1 < std::size(units) && units[i + 1].first != 0)
            text += L", " + Counted(units[i + 1].first, units[i + 1].second);
        return text;
    }
    return wxString();
}

wxString FormatElapsedTime(std::int64_t milliseconds)
{
    // Integer division drops the remainder, so 119 minutes show as 1 hour. Negative spans fail all
    // three tests and reach the last line.
    const std::int64_t minutes = milliseconds / 1000 / 60;
    const std::int64_t hours = minutes / 60;
    const std::int64_t days = hours / 24;
    if (days > 0)
        return Counted(days, DayUnit);
    if (hours > 0)
        return Counted(hours, HourUnit);
    if (minutes > 0)
        return Counted(minutes, MinuteUnit);
    return Counted(1, MinuteUnit);
}

wxString FormatTimeSince(const wxDateTime& moment)
{
    wxDateTime now = wxDateTime::Now();
    now.SetMillisecond(0);
    if (moment.IsLaterThan(now))
        return Counted(1, MinuteUnit);
    return FormatElapsedTime((now - moment).GetMilliseconds().GetValue());
}
