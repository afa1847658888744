// Where the status program is installed: the machine settings' value
// "StatusApplication", which the installer writes; and its start with
// "/show", which opens its window on what the service is doing.
//
// Thread-safety: safe from any thread.
#pragma once

#include <wx/string.h>

// The full path; empty when the key or the value is absent.
wxString GetStatusApplicationPath();
// Starts the status program with "/show" as its one argument, detached and
// without a shell; nothing when no path is stored.
void ShowStatusApplication();
