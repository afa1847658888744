// Opening addresses of the branding library (support, upgrade, help links)
// with the desktop's handler. Only web and mail addresses are opened, and
// never through a shell: an address is one argument of xdg-open, so that
// no address, whatever it holds, runs as a command.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include <wx/string.h>

#include <vector>

// Starts "xdg-open address" without waiting when the address's scheme (the
// part before its first ":") is http, https or mailto in any letter case.
// Any other address (no scheme, "file", another scheme) opens nothing and
// is logged. True when the handler was started.
bool LaunchURL(const wxString& address);
// The same for an address that holds a log-in token: it is never logged.
bool LaunchTokenURL(const wxString& address);

// The UTF-8 bytes of text, all but letters, digits and "-._~" as "%XX".
wxString PercentEncode(const wxString& text);

// Branding text id as an address template: each insert is percent-encoded
// (its UTF-8 bytes, all but letters, digits and "-._~") before it is put
// in, so that an insert cannot change the address around it.
wxString FormatBrandingAddress(unsigned id, const std::vector<wxString>& inserts);
