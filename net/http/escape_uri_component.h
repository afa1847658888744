// Escaping of query values in request URIs.
#pragma once

#include <wx/string.h>

// Letters, digits and $ _ . ! * ' ( ) , stay; any other character below 256
// becomes "%" and two lower-case hex digits; a character of 256 or above is
// left out with the warning "Unicode character in URI skipped".
wxString EscapeUriComponent(const wxString& text);
