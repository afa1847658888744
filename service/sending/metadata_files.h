// The service's own metadata files among the files it backs up: sent
// unencrypted with backup time 0, kept out of the history details, and not
// deciphered when restored.
#pragma once

#include <wx/string.h>

// "simple.map", "client.log", "conf.dat", or a name beginning "VSS\"
// (exact case).
bool IsMetadataFile(const wxString& name);
