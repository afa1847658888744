// The name of the service pipe, "\\.\pipe\%sbackup" with the product prefix.
//
// Thread-safety: safe from any thread once the branding library is loaded.
#pragma once

#include <wx/string.h>

// REQUIRES: the branding library is loaded (the prefix is empty otherwise).
wxString GetServicePipeName();
