// Local copies of simple.map, the list of a backup's sets and of which set
// holds which file. The file lives on the backup servers like any backed-up
// file; FetchSimpleMap gives the path of a copy of the version that belongs
// to a backup time, restoring it first when needed: it writes an internal
// restore request into state.dat, tells the service over the extension's
// pipe (code 51) and either waits on the calling thread or lets a wait
// thread report the end.
//
// The copies live in a folder of the user's own below the temporary folder
// ("<temp><prefix>-shell\", MakePrivateFolder: nobody else may add or
// change entries there), one per simple.map version, named by the
// version's content hash: "<prefix>_<hash>_simple.map". Each use touches
// the copy; the extension never deletes them.
//
// Only administrators may write state.dat: for anyone else no request is
// written and the answer is an empty path with result 0, at once.
//
// Thread-safety: FetchSimpleMap runs on the thread of the manifest it is
// given; the wait thread shares only the wait record, which both hold, and
// holds a module reference until its end.
#pragma once

#include "platform/base/win_types.h"
#include "runtime/pipe/broadcast_queue.h"
#include "stores/manifest/sqlite_manifest.h"

#include <atomic>
#include <cstdint>
#include <memory>

// What a caller that does not want to block shares with the wait thread.
// The events are closed when the last holder lets the record go, so
// neither side can set or wait on a closed one.
struct SimpleMapWaitRecord {
    SimpleMapWaitRecord();
    ~SimpleMapWaitRecord();
    SimpleMapWaitRecord(const SimpleMapWaitRecord&) = delete;
    SimpleMapWaitRecord& operator=(const SimpleMapWaitRecord&) = delete;

    // -1 while a restore is awaited; then the restore's result (0 success),
    // CancelCode::User when the wait was cancelled, 0 when none had to be
    // awaited.
    std::atomic<std::int32_t> result{-1};
    // Set by the caller to give up waiting.
    HANDLE cancelEvent;
    std::atomic<std::int64_t> restoreId{-1};
    // Set when result is final.
    HANDLE doneEvent;
};

// The path of the local copy of simple.map at backupTime (-1: the newest),
// which becomes the backup time of the version found. machineId empty:
// this machine. manifest: the caller's (null: the current manifest is
// opened). pipeQueue: the extension's pipe thread's queue, or null.
// allowRestore false: only an existing copy is used.
//
// With a wait record: returns at once; when a restore had to be requested
// the path is empty and the record's done event tells of its end (the
// caller then asks again). Without one: waits for the restore on this
// thread (until the thread is asked to stop, when it is a base-library
// thread); an empty path when it failed.
wxString FetchSimpleMap(std::int64_t& backupTime, const wxString& machineId, SqliteManifest* manifest,
                        const std::shared_ptr<SimpleMapWaitRecord>& wait, BroadcastQueue* pipeQueue,
                        bool allowRestore);

// The folder of the copies, ending with "\"; empty when none can be had.
wxString GetSimpleMapCacheFolder();
