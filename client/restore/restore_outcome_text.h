// The words for how a restore request ended, for the windows that show it:
// the restore tab for the request it made, the status window for the
// latest one.
//
// Thread-safety: on any thread (it reads branding texts only).
#pragma once

#include "stores/restores/restores_db.h"

#include <wx/string.h>

// How the request ended, then its counts of files restored, existing
// files kept and files not restored, each on a line of its own; a count
// of 0 kept or not restored is left out.
wxString DescribeRestoreOutcome(const RestoreOutcome& outcome);
