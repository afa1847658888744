// Which of the extension's three overlays a file shown by the file manager
// gets: backed up and unchanged since, backed up and changed since, or not
// yet backed up but wanted by the selection. Read from the calling thread's
// manifest, the change journal (opened for each call) and the shell's copy
// of the configuration store; never from the service. Folders get none,
// and no file gets any unless "disableshelliconoverlays" is stored as 0.
//
// Thread-safety: safe from any thread of the active phase; no lock is held
// across calls.
#pragma once

#include <wx/string.h>

enum class OverlayKind { BackedUp = 0, Changed = 1, Pending = 2 };

// IsMemberOf: whether the file at path gets the overlay of kind.
bool IsOverlayMember(OverlayKind kind, const wxString& path);
