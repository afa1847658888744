// RestoreAgent: the run of one restore request, started by agent control
// for the oldest open request with the key chosen for its data and the
// account of the user who asked for it. The files are read from the
// restores store a range at a time (restore_pass.h) and fetched in
// batches of 501 through the restore session (service/restoring), every
// one written as that user; each batch's outcome is recorded per file (on
// a thread of its own, during the next batch), and the files a batch left
// undone are asked for again in up to four more passes, the last skipped
// first. A run holds a range and a batch of files, and the row id of each
// file left undone: its memory does not grow with the request. Files
// still undone after the last pass fail the request (RestoreFilesSkipped,
// their number on the end event); the rows without a restore time name
// them. The request's end records how many existing files were kept, each
// version written beside its file.
//
// Thread-safety: a thread of its own; agent control sets the cancel code.
#pragma once

#include "net/protocol/server_connection.h"
#include "platform/security/file_system_identity.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/sync_queue.h"
#include "runtime/threads/batch_worker.h"
#include "service/agents/service_agent.h"
#include "service/restoring/restore_session.h"
#include "stores/manifest/sqlite_manifest.h"
#include "stores/restores/restore_file.h"
#include "stores/restores/restores_db.h"
#include "stores/restores/taken_restore.h"

#include <openssl/blowfish.h>

#include <cstdint>
#include <vector>

struct RestoreRequest {
    std::int64_t restoreId = 0;
    TakenRestore taken;
};

class RestoreAgent : public ServiceAgent {
public:
    // A batch is sent once it holds more than this many files.
    static constexpr size_t kBatchLimit = 500;
    // Passes over the skipped files after the first.
    static constexpr int kRetryPasses = 4;

    // requester: the account of request.requester, looked up.
    RestoreAgent(SyncQueue<PipeMessageBase>* events, wxSemaphore& runningLock, RestoreRequest request,
                 const BF_KEY& key, const FileSystemUser& requester);

protected:
    ExitCode RunAgent() override;

private:
    std::int32_t Restore();
    // One pass over the files (undone: the row ids the pass before left
    // undone); adds the row ids of those it leaves undone to left.
    std::int32_t RunPass(RestoresDb& restores, int number, const std::vector<std::int64_t>& undone,
                         std::vector<std::int64_t>& left);
    // Drops the files of a range that the first pass must not ask for
    // (done, or a target that leaves its folder); the others learn their
    // versions, and on a resumed request those a killed run put in place
    // are marked done.
    void PrepareFirstPass(std::vector<RestoreFile>& files);
    // Gives each file whose version this machine's manifest holds its
    // modification time and, for a whole copy, its content hash, for the
    // session to check.
    void KnowVersions(std::vector<RestoreFile>& files);
    // A resumed request: removes what the killed run left half-written and
    // marks done the files it had put in place already.
    void PutBackAfterKill(std::vector<RestoreFile>& files);
    // One batch with its retries; the files carry their outcome. ahead:
    // whether the batch was asked for ahead, and the next batch to ask for
    // ahead (restore_session.h).
    std::int32_t SendBatch(std::vector<RestoreFile>& batch, RestoreAhead& ahead);
    // Hands the batch's files over to be recorded and adds the row ids of
    // those not done to undone.
    void RecordBatch(std::vector<RestoreFile>& batch, std::vector<std::int64_t>& undone);
    // Marks the request complete with result, after every batch, and
    // announces its end with the number of files left undone.
    void Complete(std::int32_t result, std::int64_t skipped = 0);
    std::int32_t StoppedResult() const;
    void Event(std::unique_ptr<PipeMessageBase> message)
    {
        if (events)
            events->Push(std::move(message));
    }

    SyncQueue<PipeMessageBase>* const events;
    RestoreRequest request;
    const BF_KEY key;
    const FileSystemUser requester;
    ServerConnection server;
    // Files whose target existed and stays, the version written beside it.
    std::int64_t keptFiles = 0;
    // The request's, or this machine's for none.
    wxString machineId;
    // This machine's manifest, opened at the first file that needs it.
    ManifestPtr manifest;
    bool manifestOpened = false;
    // A target that would leave its folder was refused.
    bool refusedTarget = false;
    // A range changed after the request was taken.
    bool refusedRange = false;
    wxString userName;
    ByteBuffer password;

    // The files of a batch, to be recorded.
    struct RecordedBatch {
        std::vector<RestoreFile> files;
        bool Empty() const { return files.empty(); }
        void Clear() { files.clear(); }
    };
    // The records took 17 ms between two batches of small files. They stay
    // in order; a kill leaves at most the last batch unrecorded, which a
    // resumed request finds in place. Never fails: a failed record is
    // logged by the store and only costs a resume that file again.
    BatchWorker<RecordedBatch, bool> records;
};
