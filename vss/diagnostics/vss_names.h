// The names of the shadow-copy enumerations as the diagnostics print them:
// the documented identifiers, and a value outside the table as "(%d)"
// (writer state) or "[%d]" (the others).
#pragma once

#include <wx/string.h>

wxString WriterStateName(int state);
wxString RestoreMethodName(int method);
wxString WriterParticipationName(int participation);
