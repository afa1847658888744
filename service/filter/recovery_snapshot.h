// The shadow copy that the file-state recovery makes of one volume, to
// read files that are locked on the live volume. The shadow-copy layer
// supplies it through a maker that the service's start-up installs; without
// one every snapshot fails and locked files are rebased.
//
// Thread-safety: a snapshot belongs to the recovery's thread; the maker is
// installed before the filter handler starts.
#pragma once

#include "platform/base/win_types.h"

#include <wx/string.h>

#include <functional>
#include <memory>

class RecoverySnapshot {
public:
    virtual ~RecoverySnapshot() = default;
    // The file's copy in the snapshot, opened for reading; the caller
    // closes it. INVALID_HANDLE_VALUE with the last error when it cannot.
    virtual HANDLE OpenSnapshotFile(const wxString& path) = 0;
    // Ends the snapshot as a successful backup.
    virtual void Complete() = 0;
};

// A snapshot of the volume with that root alone; null when it failed.
using RecoverySnapshotMaker = std::function<std::unique_ptr<RecoverySnapshot>(const wxString& volumeRoot)>;

void SetRecoverySnapshotMaker(RecoverySnapshotMaker maker);
