/*
 * Copies text character by character, bracketing the wildcards on the way: "a*b[1]" becomes
 * "a[*]b[[]1]".
 */
#include "runtime/text/escape_glob_pattern.h"

wxString EscapeGlobPattern(const wxString& text)
{
    wxString escaped;
    escaped.reserve(text.length());
    for (const wxUniChar c : text) {
        if (c == L'*' || c == L'?' || c == L'[') {
            escaped += L'[';
            escaped += c;
            escaped += L']';
        } else {
            escaped += c;
        }
    }
    return escaped;
}
