// FilterHandler: the service thread that keeps the change journal up to
// date from the filter driver's log. Every 10 seconds, and whenever the
// backup run asks (filter_handler_state.h), it rotates the log, parses the
// old one into the change journal and notices when the driver was blind,
// in which case it recovers the file states (file_state_recovery.h).
//
// The application object starts it first among the service threads and
// deletes it after the pipe server. One instance per process.
//
// Thread-safety: the thread object is started and deleted by its owner;
// ProcessFilterLog may run on any thread, one pass at a time.
#pragma once

#include "stores/manifest/sqlite_manifest.h"

#include <wx/thread.h>

#include <atomic>
#include <cstdint>

class FilterHandler : public wxThread {
public:
    FilterHandler();
    ~FilterHandler() override;

protected:
    ExitCode Entry() override;
    // Ends the wait for the next pass at once.
    void OnDelete() override;

private:
    std::atomic<bool> stopRequested{false};
};

// The running handler, null when none.
FilterHandler* GetFilterHandler();

// Reads the driver's version and decides whether logged paths need their
// case fixed; the handler's thread does this when it starts.
void InitFilterDriverVersion();

// One pass over the filter log: rotation and parsing, then the recovery of
// the file states when the driver was blind or the pass failed (or the
// recovery is scheduled, "recoverfilestates", when the device is missing or
// ten passes in a row failed). With takeLock the filter-log lock is taken
// for the pass; without it, the caller holds it. manifest, when given, is
// the one the recovery uses. Returns the pass result; on every path the
// pass answers the requests made before it began, with its result
// (filter_handler_state.h).
std::int32_t ProcessFilterLog(bool takeLock, SqliteManifest* manifest);
