// SendFilesThread: the consumer half of a backup run. It first records on
// the servers the deletion of every file the reconciliation gave state 2
// (in backup sessions of at most 50,000 records), then takes the prepared
// files batch by batch from the run's queue and sends each batch in one
// backup session. An accepted batch is committed locally while the next
// one is sent: the manifest gets the new versions and its hash, the
// signatures of the sent files are stored, their file states become 1 with
// the servers' backup time, the optional backup-time hashes are saved, and
// the change journal forgets the changes that were sent.
//
// A batch that fails is sent again under one rule: at most 10 attempts,
// the n-th retry after n x 30 s, the progress of each failed attempt taken
// back. A session that got no reply and a batch the servers refused for a
// bad file size (that record dropped) count as failed attempts too, so a
// server that keeps failing ends the run instead of holding it forever. A
// server that let a wait run out its bound (ServerSilent) ends the run at
// once: each further attempt would wait as long again.
//
// Thread-safety: a joinable thread of its own; it shares the manifest with
// the run (which holds the filter-log lock meanwhile) and the queue with
// the preparation thread. A helper thread of its own commits each batch
// the servers took, and lets its records go, during the next session, one
// batch at a time and in order; the manifest is the helper's while batches
// are sent, and it is joined before the thread's end.
#pragma once

#include "net/protocol/server_connection.h"
#include "runtime/threads/stoppable_thread.h"
#include "service/prepare/prepared_file_queue.h"
#include "service/sending/manifest_update.h"
#include "service/streams/status_queue.h"
#include "stores/manifest/sqlite_manifest.h"
#include "stores/state/history_entry.h"

#include <cstdint>
#include <functional>

class SendFilesThread : public StoppableThread {
public:
    // Records of one deletion session at most.
    static constexpr size_t kDeletionBatchLimit = 50000;
    static constexpr int kAttemptLimit = 10;
    static constexpr unsigned long kRetryWaitStep = 30000;

    // Waits the given milliseconds unless the thread is asked to stop
    // (false then); SleepUnlessStopped in the service.
    using Pause = std::function<bool(unsigned long milliseconds)>;

    // None of the pointers is owned; eventQueue and history may be null.
    SendFilesThread(ServerConnection& server, PreparedFileQueue& queue, SqliteManifest& manifest,
                    StatusQueue* eventQueue, HistoryEntry* history, Pause pause);

protected:
    // Exit code: 0 when every queued file was sent and committed, else the
    // failing result (-9 when stopped around a send).
    ExitCode Work() override;

private:
    std::int32_t SendAll();
    std::int32_t SendDeletions();
    // One deletion session under the retry rule of the manifest requests.
    std::int32_t SendDeletionBatch(PreparedBatch& batch);
    // What a commit writes besides the manifest rows and the signatures.
    struct CommitRows;
    // A batch the servers took, on its way to the committing thread.
    struct AcceptedBatch;
    // rows: made while the server commits the session.
    std::int32_t SendBatch(PreparedBatch& batch, CommitRows& rows);
    // Stores what the servers accepted: the manifest rows first, then the
    // signatures, hashes and states. WriteFailed, with no state written,
    // when the rows or the states could not be.
    std::int32_t Commit(PreparedBatch& batch, CommitRows& rows);
    static void MakeCommitRows(const PreparedBatch& batch, CommitRows& rows);
    std::unique_ptr<PreparedFile> DeletionRecord(const wxString& name) const;
    void Event(PipeMessageCode code, std::int64_t value64 = 0);

    ServerConnection& server;
    PreparedFileQueue& queue;
    SqliteManifest& manifest;
    StatusQueue* const eventQueue;
    HistoryEntry* const history;
    const Pause pause;

    wxString userName;
    ByteBuffer password;
    wxString machineId;
    wxString userRecord;
    // The thread's start: FILETIME and Unix seconds.
    std::uint64_t startFileTime = 0;
    std::uint32_t startSeconds = 0;
};
