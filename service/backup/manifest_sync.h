// SynchronizeManifest: makes sure the backup run works on the manifest the
// servers hold. The manifest hash kept in the local manifest is compared
// with the servers'; when they differ (or the local manifest is new) the
// servers' manifest is downloaded into a freshly numbered file, the old
// one staying until the caller deletes the stale files. After every
// successful synchronisation the users' shell folders are recorded in the
// manifest's user table (shell_folders.h).
//
// Server requests are retried: a connection failure once after 5 seconds,
// results 11 and 17 up to 66 attempts with waits of 5 to 60 ms; one
// attempt counter spans both requests of a synchronisation.
//
// Thread-safety: runs on the backup run's thread; the manifest reference
// it replaces is the run's own.
#pragma once

#include "net/protocol/server_connection.h"
#include "service/streams/status_queue.h"
#include "stores/manifest/sqlite_manifest.h"

#include <wx/datetime.h>

#include <cstdint>
#include <functional>

// What the synchronisation waits and tells the time with. The run's own
// waits end early on a stop request (SleepUnlessStopped: false then);
// tests give a clock of their own.
struct ManifestSyncClock {
    std::function<bool(unsigned long milliseconds)> wait;
    std::function<wxDateTime()> now;
};

ManifestSyncClock SystemManifestSyncClock();

// Releases manifest and opens the current manifest into it. Returns 0 when
// it may be used; -22 (ResultCode::ManifestNotLoaded) when no local
// manifest can be opened; -9 when the thread was asked to stop; else the
// failed request's result. downloaded is set when the manifest was found
// out of date. After -9, -22 or a failed download manifest is null; after
// a failed hash request it holds the opened manifest. statusQueue may be
// null.
std::int32_t SynchronizeManifest(ServerConnection& server, ManifestPtr& manifest, bool& downloaded,
                                 StatusQueue* statusQueue, const ManifestSyncClock& clock);
