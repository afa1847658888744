// Environment references ("%TEMP%") expanded as a given user sees them:
// from the user's own environment in the user's hive, then the system's,
// then the variables that Windows computes (USERPROFILE from the profile
// list, ALLUSERSPROFILE, ProgramFiles, SystemRoot, SystemDrive,
// COMPUTERNAME). The service needs this for other users: its own process
// environment is root's.
//
// Thread-safety: safe from any thread; reads the registry live.
#pragma once

#include <wx/string.h>

// Replaces the references in text as the user of sid sees them; the empty
// SID stands for the system. A reference to nothing stays as it is.
// Logging is suppressed meanwhile.
void ExpandUserEnvironment(wxString& text, const wxString& sid);
