// Which folder takes the service's temporary files.
#pragma once

#include <wx/string.h>

// The first of these that exists as a folder that other users cannot
// change (see IsProtectedFolder in platform/temp/private_folder.h) and is
// no drive's root folder:
// 1. the machine option "tempdir" when the value exists (read straight from
//    the machine options key, expanded; no per-user or forced value
//    applies), else the process's environment variable TEMP;
// 2. the Windows folder's "Temp";
// 3. the current directory.
// A folder refused for its owner or rights is logged as a warning. Ends
// with "\"; empty when none qualifies.
wxString LookupTempDirectory();
