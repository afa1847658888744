/*
 * Converts between a count of milliseconds since 1970 and the text stamp in local time. Formatting
 * splits the count into date fields and prints them at fixed widths; parsing walks the same fields
 * from the left with one shared position, checks their ranges and builds the local time again.
 * Both directions use the same month table, so a month written is a month recognised.
 */
#include "runtime/log/log_time_stamp.h"

#include <wx/datetime.h>

namespace {

const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads exactly count decimal digits at text[position].
bool ReadNumber(const wxString& text, size_t& position, size_t count, int& value)
{
    // The caller's position moves past each digit accepted, so after a success it stands on the
    // next field. Signs and blanks count as failures, and a failure leaves position at the
    // offending character.
    value = 0;
    for (size_t i = 0; i < count; ++i, ++position) {
        if (position >= text.length() || text[position] < '0' || text[position] > '9')
            return false;
        value = value * 10 + (text[position] - '0');
    }
    return true;
}

bool Expect(const wxString& text, size_t& position, wchar_t c)
{
    if (position >= text.length() || text[position] != c)
        return false;
    ++position;
    return true;
}

} // namespace

// The milliseconds are dropped: 1500 is written as second 1 and parses back as 1000.
wxString FormatLogTimeStamp(std::int64_t millisecondsSince1970)
{
    const wxDateTime time{wxLongLong(millisecondsSince1970)};
    const wxDateTime::Tm tm = time.GetTm(wxDateTime::Local);
    return wxString::Format("%02d%s%04d %02d:%02d:%02d", tm.mday, monthNames[tm.mon], tm.year, tm.hour, tm.min,
                            tm.sec);
}

std::optional<std::int64_t> ParseLogTimeStamp(const wxString& line)
{
    size_t position = 0;
    int day, year, hour, minute, second;
    if (!ReadNumber(line, position, 2, day) || line.length() < position + 3)
        return std::nullopt;
    const wxString month = line.Mid(position, 3);
    position += 3;
    int monthIndex = -1;
    for (int i = 0; i < 12; ++i) {
        if (month == monthNames[i])
            monthIndex = i;
    }
    if (monthIndex < 0 || !ReadNumber(line, position, 4, year) || !Expect(line, position, L' ') ||
        !ReadNumber(line, position, 2, hour) || !Expect(line, position, L':') ||
        !ReadNumber(line, position, 2, minute) || !Expect(line, position, L':') ||
        !ReadNumber(line, position, 2, second))
        return std::nullopt;
    // Checked before the constructor, which expects fields in range: "30Feb2026" stops here
    // because that month has 28 days. Second 60 passes as a leap second.
    if (day < 1 || day > wxDateTime::GetNumberOfDays(wxDateTime::Month(monthIndex), year) || hour > 23 ||
        minute > 59 || second > 60)
        return std::nullopt;
    const wxDateTime time(wxDateTime::wxDateTime_t(day), wxDateTime::Month(monthIndex), year,
                          wxDateTime::wxDateTime_t(hour), wxDateTime::wxDateTime_t(minute),
                          wxDateTime::wxDateTime_t(second));
    if (!time.IsValid())
        return std::nullopt;
    return time.GetValue().GetValue();
}
