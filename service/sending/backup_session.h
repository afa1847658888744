// SendBackup: one backup session on the data connection. The client
// announces the whole batch (the user record and one patch line per file,
// compressed), the server answers with the backup time and the content
// hashes it still needs, the client uploads exactly those fragments, paced
// by the upload limit, and the server acknowledges each requested file in
// ascending hash order while the upload goes on. Files whose content the
// server already holds, and repeats of a content within the batch, are not
// uploaded.
//
// Called by the sender thread with batches of prepared files and of
// deletion records (no status queue, no history then).
//
// Thread-safety: runs on the calling thread; only the status queue is
// shared. Every wait ends when the thread is asked to stop (-9).
#pragma once

#include "net/protocol/server_connection.h"
#include "service/sending/manifest_update.h"
#include "service/streams/status_queue.h"
#include "stores/state/history_entry.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>

struct BackupSessionOutcome {
    // Files whose fragments were uploaded.
    std::int64_t filesSent = 0;
    // Share bytes counted as sent (uploaded or already held), for taking
    // progress back after a failed attempt.
    std::int64_t bytesAccounted = 0;
    // The local path an error reply of the server concerned.
    wxString failedFile;
};

// The result code of the session (0, -9, the server's codes, the transport
// failures of ResultCode). Every record acknowledged or not requested gets
// the server's backup time. Result 5 (bad file size) removes the record
// the server named from the batch, for the caller to send the rest again.
// statusQueue and history may be null. whileServerCommits, when given, is
// called once "DONE" is sent, before the server's answer is awaited: the
// caller's work for the commit that writes nothing.
std::int32_t SendBackup(const wxString& machineId, PreparedBatch& batch, ServerConnection& server,
                        const wxString& userName, const ByteBuffer& password, BackupSessionOutcome& outcome,
                        StatusQueue* statusQueue, HistoryEntry* history, const wxString& userRecord,
                        const std::function<void()>& whileServerCommits = {});

// History detail flags the session sets.
enum BackupDetailFlag : std::int32_t {
    kDetailUploaded = 0x2,
    kDetailNotRequested = 0x20,
    kDetailFullBackupNext = 0x40,
    kDetailUploadFailed = 0x80,
    kDetailSameContent = 0x400,
};
