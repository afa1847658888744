/*
 * Reads a challenge's parameters from left to right in the constructor. The helpers share one
 * position and move it past what they consume. Malformed text is not reported: the pairs read
 * before it stay in the map, and Get looks them up.
 */
#include "net/auth/auth_param_parser.h"

#include <wx/crt.h>

namespace {

// Control characters and separators end a token; characters above 127 do not.
bool IsTokenCharacter(wxUniChar c)
{
    const wxUint32 value = c.GetValue();
    return value >= 32 && value != 127 && !wxStrchr(L"()<>@,;:\\\"/[]?={} \t", wchar_t(value));
}

// Returns empty text without moving when no token starts here, which the constructor takes as a
// reason to stop.
wxString ReadToken(const wxString& text, size_t& position)
{
    const size_t start = position;
    while (position < text.length() && IsTokenCharacter(text[position]))
        ++position;
    return text.substr(start, position - start);
}

// A quoted value behind its opening quote, up to the closing one.
wxString ReadQuoted(const wxString& text, size_t& position)
{
    wxString value;
    // The end of the text also closes the value, so "abc without its closing quote still gives
    // abc.
    while (position < text.length()) {
        const wxUniChar c = text[position++];
        if (c == '"')
            break;
        if (c == '\\') {
            if (position == text.length())
                break;
            value += text[position++];
        } else {
            value += c;
        }
    }
    return value;
}

void SkipWhiteSpace(const wxString& text, size_t& position)
{
    while (position < text.length() && wxIsspace(text[position]))
        ++position;
}

} // namespace

AuthParamParser::AuthParamParser(const wxString& parameters)
{
    size_t position = 0;
    for (;;) {
        SkipWhiteSpace(parameters, position);
        const wxString name = ReadToken(parameters, position);
        if (name.empty() || position == parameters.length() || parameters[position] != '=')
            return;
        ++position;
        wxString value;
        if (position < parameters.length() && parameters[position] == '"')
            value = ReadQuoted(parameters, ++position);
        else
            value = ReadToken(parameters, position);
        // An unquoted value ends at "=": for nonce=ab== the value ab is stored, then the missing
        // comma ends the parse.
        if (value.empty())
            return;
        values.emplace(name, value);
        SkipWhiteSpace(parameters, position);
        if (position == parameters.length() || parameters[position] != ',')
            return;
        ++position;
    }
}

wxString AuthParamParser::Get(const wxString& name) const
{
    const auto found = values.find(name);
    return found == values.end() ? wxString() : found->second;
}
