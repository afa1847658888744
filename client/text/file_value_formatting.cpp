/*
 * Formats the times and attribute bits of files for display, taking patterns from the user's
 * locale and letters from the branding library.
 */
#include "client/text/file_value_formatting.h"

#include "client/text/locale_pictures.h"
#include "runtime/branding/branding_library.h"

#include <wx/datetime.h>

std::pair<wxString, wxString> FormatLocalDateAndTime(std::int64_t time)
{
    const wxDateTime moment(static_cast<time_t>(time));
    return {moment.Format(GetLocaleDateFormat()), moment.Format(GetLocaleTimeFormat())};
}

wxString FormatUnixTime(std::int64_t time, const wxString& templateText, const wxString& defaultText)
{
    // Tested before formatting, as these values would otherwise show as a date around the start of
    // 1970.
    if (time == 0 || time == -1)
        return defaultText;
    const auto [date, clock] = FormatLocalDateAndTime(time);
    return wxString::Format(templateText, date, clock);
}

wxString FormatFileAttributes(std::uint32_t attributes)
{
    struct Letter {
        std::uint32_t bit;
        unsigned text;
    };
    // The table's order is the order of the letters: 0x21 gives text 1180, then 1183. Bits not
    // listed add nothing.
    static constexpr Letter letters[] = {{0x1, 1180},   {0x2, 1181},   {0x4, 1182},
                                         {0x20, 1183},  {0x800, 1184}, {0x4000, 1185}};
    wxString text;
    for (const Letter& letter : letters) {
        if (attributes & letter.bit)
            text += LoadBrandingText(letter.text);
    }
    return text;
}
