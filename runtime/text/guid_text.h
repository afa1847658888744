// GUID texts: lower-case hex in 8-4-4-4-12 groups, optionally in braces.
#pragma once

#include "platform/system/guid.h"

#include <wx/string.h>

// A new random GUID without braces; empty text when no GUID could be made.
wxString CreateGuidString();

wxString FormatGuid(const GUID& guid, bool withBraces);
