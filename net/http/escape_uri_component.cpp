/*
 * Escapes text for use in a URI one character at a time, by code point value and not by UTF-8
 * bytes: U+00E9 becomes "%e9".
 */
#include "net/http/escape_uri_component.h"

#include "runtime/log/log.h"

#include <string_view>

namespace {

bool IsKept(wxUint32 c)
{
    // The bound must be tested before the narrowing to char, or 0x124 would turn into 0x24 and
    // pass as "$".
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c < 128 && c != 0 && std::string_view("$_.!*'(),").find(char(c)) != std::string_view::npos);
}

} // namespace

wxString EscapeUriComponent(const wxString& text)
{
    wxString escaped;
    for (const wxUniChar character : text) {
        const wxUint32 c = character.GetValue();
        if (IsKept(c))
            escaped += character;
        else if (c < 256)
            escaped += wxString::Format(L"%%%02x", unsigned(c));
        else
            LogWarning("Unicode character in URI skipped");
    }
    return escaped;
}
