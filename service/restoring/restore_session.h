// RestoreFiles: one restore session on the data connection. The client
// names the versions it wants; the server, after any number of
// "keepalive\n" lines, sends each file it holds as a header ("<manifest
// path>|<time>\n<size>\n") and its stored bytes, and ends with "DONE\n".
// Each file is deciphered on the way (unless it is one of the service's
// metadata files) into a new temporary file beside its target, then moved
// under a free name, all as the user who asked for the restore
// (restore_target.h).
//
// Called by the restore agent with batches of a request's files; files
// already done are not asked for again, so a retry after a broken session
// fetches only the rest.
//
// Thread-safety: runs on the calling thread, but for files that are not
// encrypted: those up to 1 MiB are read whole there, then handed in
// batches to a thread of the session's own, which deciphers, hashes,
// checks, creates, writes and moves a batch's files into place (side by
// side with three helpers, work_crew.h, when the batch holds enough files
// or bytes to be worth it, each with a restore target of its own; the
// files of one target path on one thread, in order); a larger file goes to
// that thread in pieces of 4 MiB, hashed by the calling thread as they are
// read and deciphered and written by the thread and its helpers a part
// each, while the next piece is read. These threads end with the session.
// Only the status queue is shared, and its events are handed on together
// (held_status_queue.h): every 50 ms, before each wait for the server and
// at the end. Every wait ends when the calling thread is asked to stop
// (-9).
#pragma once

#include "net/protocol/server_connection.h"
#include "platform/security/file_system_identity.h"
#include "service/streams/status_queue.h"
#include "stores/restores/restore_file.h"

#include <openssl/blowfish.h>
#include <wx/string.h>

#include <cstdint>
#include <vector>

// The result: 0 when the server ended with "DONE\n" and every file it sent
// was written; -9 when stopped; the server's error code; -253 for a header
// that is malformed or names no requested file; SendFailed, NoReply;
// RestoreFolderFailed, RestoreWriteFailed; RestoreIdentityFailed when the
// requester's identity cannot be taken; RestoreDecryptFailed when a file
// did not decipher, RestoreVerifyFailed when one was not the version asked
// for (its stored size, or its content hash where the record knows it, or
// its size once deciphered): that file is left undone, no part of it
// written, and the session goes on with the next. Each file written is
// done, with its restore time in milliseconds, the path written and the
// server's time. keySchedule (may be null: data written as it comes) and
// statusQueue may be null.
//
// ahead (may be null) lets a caller with batch after batch keep the
// server one request ahead: the next batch is asked for on the held
// connection as soon as this reply has ended, so that the server gathers
// its files while this session writes its last ones.
struct RestoreAhead {
    // In: this batch was asked for ahead by the session before.
    bool asked = false;
    // In: the next batch's files (not changed before its session); null:
    // none.
    const std::vector<RestoreFile>* next = nullptr;
    // Out: the next batch was asked for on the held connection.
    bool nextAsked = false;
};
std::int32_t RestoreFiles(const wxString& userName, const ByteBuffer& password, const wxString& machineId,
                          ServerConnection& server, std::vector<RestoreFile>& files, const BF_KEY* keySchedule,
                          StatusQueue* statusQueue, const FileSystemUser& requester, RestoreAhead* ahead = nullptr);
