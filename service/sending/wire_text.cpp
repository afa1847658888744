/*
 * Appends text and numbers straight to a caller's string, narrowing wide text directly when every
 * character is below 0x80.
 */
#include "service/sending/wire_text.h"

#include <algorithm>
#include <charconv>

void AppendUtf8(std::string& out, const wxString& text)
{
    const wchar_t* wide = text.wc_str();
    const wchar_t* end = wide + text.length();
    if (std::all_of(wide, end, [](wchar_t c) { return c < 0x80; }))
        out.append(wide, end);
    else
        out += text.ToStdString(wxConvUTF8);
}

void AppendNumber(std::string& out, std::int64_t number, int base)
{
    // Base 8 needs at most 23: a sign and 22 digits.
    char digits[24];
    const std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number, base);
    out.append(digits, written.ptr);
}
