// A restore request as the service took it: its header, the digest of
// all its rows, and the rows' ranges, each with the digest of its own
// rows. The rows are read once, in one transaction, when the request is
// taken; the files are then read a range at a time while the restore
// runs, and a range whose rows no longer give its digest is refused
// before any of its files is fetched. So the service keeps some 40 bytes
// a range instead of every file, and still writes only what the request
// held when it was taken: the restores table is writable by others.
//
// Thread-safety: a plain value.
#pragma once

#include "stores/restores/restore_digest.h"

#include <wx/string.h>

#include <cstdint>
#include <vector>

// Up to kRestoreRangeRows rows in row order, ending with lastRowId.
struct RestoreRowRange {
    std::int64_t lastRowId = 0;
    RestoreDigestValue digest{};
};

constexpr std::size_t kRestoreRangeRows = 512;

struct TakenRestore {
    wxString machineId;
    wxString encryptionKey;
    bool internal = false;
    // -1 for a request stored before requesters were recorded.
    std::int64_t requester = -1;
    // The request had been taken before: the service ended inside it.
    bool resumed = false;
    std::int64_t fileCount = 0;
    // The sizes of all its files, done or not.
    std::int64_t totalSize = 0;
    // What the request is vouched for by (restore_digest.h).
    RestoreDigestValue digest{};
    std::vector<RestoreRowRange> ranges;
};
