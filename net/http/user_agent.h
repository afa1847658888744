// The "User-Agent" of every request the service makes: the servers' API,
// proxy tunnels, downloads and proxy script fetches.
#pragma once

#include <wx/string.h>

// Product prefix, "-windows/", product version with "." separators.
wxString BuildUserAgent();
