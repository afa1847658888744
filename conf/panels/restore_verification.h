// Restore verification, the restore tab's Verify: every file whose
// backup-time hash has no restore hash yet is restored into the user's
// verify folder, the restored copies are hashed, each digest is stored as
// the file's restore hash, and the counts of files that matched, differed
// or were missing are reported. While the option "savebackuptimehashes" is
// on, the service records those backup-time hashes (backup_time_hashes_db.h).
//
// The verify folder is the user's own, "<temp folder><product
// prefix>_restore_verify", mode 0700: a link or anybody else's entry under
// that name stops the run before anything is deleted, and emptying it never
// follows a link. A run that stops, or a cancelled restore or hashing,
// stores nothing, so the next run takes the same files again.
//
// Thread-safety: on the GUI thread only; the restore runs in the service
// while the wait dialog lets the GUI run.
#pragma once

#include <wx/string.h>

#include <cstdint>

class ConfigPipeClientThread;
class wxWindow;

// One whole run: message boxes (caption "Verify") and the wait and
// progress dialogs have panel as parent; the request is announced and the
// service followed through pipe.
void RunRestoreVerification(wxWindow* panel, ConfigPipeClientThread& pipe);

// The report's text: the counts of files that matched and differed, and
// of those not found when there are any.
wxString FormatRestoreVerifyReport(std::int32_t correct, std::int32_t incorrect, std::int32_t notFound);
