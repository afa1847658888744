// The hashing half of the restore verification (restore_verification.h):
// once the service has restored the files into the verify folder, each
// restored copy is read in 64 KiB blocks through an MD5 under a progress
// dialog, compared with the backup-time hash and counted.
//
// Thread-safety: on the GUI thread only.
#pragma once

#include "stores/hashes/backup_time_hashes_db.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

class wxWindow;

// One unverified file: its row, and where its restored copy lands (empty
// when no version of it was requested).
struct VerifyEntry {
    BackupTimeHash row;
    wxString place;
};

struct VerifyCounts {
    std::int32_t correct = 0;
    std::int32_t incorrect = 0;
    std::int32_t notFound = 0;
};

// Hashes every entry's copy in list order under a progress dialog over
// panel whose range is total (the bytes restored), shifted right until it
// fits an int; the dialog shows the bytes hashed, anew at most every 50 ms. Each entry's hash becomes its restore hash: kept when
// equal, the copy's digest when not (logged), empty when there is no copy
// (logged). False when the user cancelled; the entries are then not to be
// stored.
bool HashRestoredFiles(wxWindow* panel, std::vector<VerifyEntry>& entries, std::int64_t total, VerifyCounts& counts);
