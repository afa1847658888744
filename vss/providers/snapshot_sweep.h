// The start-up sweep: snapshots live only as long as the session that made
// them, but a process that dies (a crash, kill -9, a power cut) leaves
// its snapshots behind. At start-up, before any session, the service
// deletes every snapshot of its own on every volume.
//
// Thread-safety: must not run while a session of this service holds
// snapshots.
#pragma once

#include <wx/string.h>

#include <set>

// Every fixed volume of the machine.
void DeleteLeftoverSnapshots();
// The volumes with these roots (Windows form).
void DeleteLeftoverSnapshots(const std::set<wxString>& volumeRoots);
