// Where the status program is installed: the machine settings' value
// "StatusApplication", which the installer writes.
//
// Thread-safety: safe from any thread.
#pragma once

#include <wx/string.h>

// The full path; empty when the key or the value is absent.
wxString GetStatusApplicationPath();
