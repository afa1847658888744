// The parameter list of one authentication challenge ("realm=\"x\",
// nonce=..."), read into a map from name to value. Names compare with case;
// the first occurrence of a name wins; a quoted value keeps the character
// after each backslash literally. Parsing stops at the first piece that is
// not a name, "=" and a non-empty value.
#pragma once

#include <wx/string.h>

#include <map>

class AuthParamParser {
public:
    // parameters: the challenge behind its scheme word and one blank.
    explicit AuthParamParser(const wxString& parameters);

    // The value; empty text when the parameter is missing.
    wxString Get(const wxString& name) const;

private:
    std::map<wxString, wxString> values;
};
