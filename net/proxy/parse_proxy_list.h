// The proxy lists of the options and of the system's proxy settings:
// entries "[scheme=][scheme://]host[:port]" and exclusions (host names),
// each list separated by any of ";", blank, tab, carriage return and line
// feed.
#pragma once

#include <wx/string.h>

#include <cstdint>

// True when the lists decided: the destination is excluded (proxy host
// empty: go direct), or an entry was chosen: the first one without a
// scheme, or whose scheme (any case) is "https" for a TLS destination and
// "http" otherwise. Exclusions compare with case. An entry without a port,
// or with nothing after the ":", has port 80; one whose port is not a
// number from 1 to 65535 is skipped.
bool ParseProxyList(const wxString& proxyList, const wxString& exclusionList, const wxString& destinationHost,
                    bool tls, wxString& proxyHost, std::uint16_t& proxyPort);
