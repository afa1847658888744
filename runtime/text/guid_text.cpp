/*
 * Makes random GUIDs and prints them; braces, when wanted, go around the text UuidToString gives.
 */
#include "runtime/text/guid_text.h"

wxString CreateGuidString()
{
    GUID guid{};
    if (!CoCreateGuid(&guid))
        return wxString();
    return FormatGuid(guid, false);
}

wxString FormatGuid(const GUID& guid, bool withBraces)
{
    const wxString text(UuidToString(guid));
    return withBraces ? "{" + text + "}" : text;
}
