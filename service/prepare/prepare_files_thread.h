// PrepareFilesThread: the producer half of a backup run. For every file the
// reconciliation chose, in the run's order and as the reconciliation adds
// them (FilesToPrepare::WaitFor), it decides how the file is read
// (live, from the run's snapshot, from a snapshot it takes itself the first
// time a file is locked, or raw when encrypted) and what is sent (a full
// copy, or a patch of the blocks the change journal or a block signature
// shows changed), hands it to an encoder over the thread's share pool, and
// queues the record for the sending thread once the pool has written its
// twelve share files, in the order of the list, while the next file is
// read. Then it prepares the service's own metadata files (a copy of
// conf.dat, client.log, the snapshot's documents and simple.map), marks the
// queue finished and returns a result code.
//
// Per-file failures are logged (the first ten of each kind one by one, the
// rest as a count), leave the file out and are reported in the result:
// -11 the on-demand snapshot failed, -15 files were skipped as locked, -31
// encrypted files met while their raw backup is off, -16 files failed to
// open, -37 files failed to prepare, -22 no manifest; the first that
// applies wins. A stop request ends
// the thread with -9 without marking the queue finished.
//
// The run creates the thread with the queue it shares with the sender and
// deletes it after both ended; the rs_global_init of the service's start
// must have run.
//
// Thread-safety: one thread per run. It shares only the queue (with the
// sender), the thread-safe status queue, and the run's history details,
// which the run does not touch while the thread lives; it opens its own
// database connections.
#pragma once

#include "platform/files/file_information.h"
#include "platform/reed_solomon/reed_solomon.h"
#include "service/backup/backup_file_list.h"
#include "service/backup/file_state_reconciliation.h"
#include "service/prepare/encoded_file_line.h"
#include "service/prepare/file_lookahead.h"
#include "service/prepare/files_to_prepare.h"
#include "service/prepare/prepared_file_queue.h"
#include "service/streams/held_status_queue.h"
#include "stores/changes/changes_db.h"
#include "stores/file_states/file_state_db.h"
#include "stores/manifest/sqlite_manifest.h"
#include "stores/state/history_details.h"
#include "vss/session/snapshot_volume_map.h"

#include <openssl/blowfish.h>
#include <wx/thread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class VssBackup;

// History detail flags preparation sets, beside the full copy and patch
// flags of the reconciliation, which it corrects.
constexpr std::int32_t kDetailPrepared = 0x1;
constexpr std::int32_t kDetailFromSnapshot = 0x10;
constexpr std::int32_t kDetailSkippedLocked = 0x100;
constexpr std::int32_t kDetailNotOpened = 0x200;
constexpr std::int32_t kDetailEncrypted = 0x1000;
constexpr std::int32_t kDetailFromVssFiles = 0x4000;
// Set by the run: a writer of the file's set failed.
constexpr std::int32_t kDetailWriterFailed = 0x8000;

// What the run hands the thread; the references must outlive it.
struct PrepareFilesInput {
    const FilesToPrepare& files;
    PreparedFileQueue& queue;
    HistoryDetails& details;
    // Null: no encryption.
    const BF_KEY* keySchedule = nullptr;
    // Null: no events.
    StatusQueue* statusQueue = nullptr;
    // Manifest name to its path in the run's snapshot, for the files that
    // shadow-copy writers name.
    const SnapshotPathMap& vssFiles;
    // The run's snapshot, or null; the thread owns it.
    std::unique_ptr<SnapshotVolumeMap> snapshot;
    // Brings the change journal up to date with every write logged so far
    // (the filter-log pass, the run holding the filter-log lock); called
    // before a batch of live files' states are read (JournalTimeForLiveFile)
    // and after an on-demand snapshot. Empty: no pass.
    std::function<void()> updateJournal;
};

class PrepareFilesThread : public wxThread {
public:
    explicit PrepareFilesThread(PrepareFilesInput input);
    ~PrepareFilesThread() override;
    PrepareFilesThread(const PrepareFilesThread&) = delete;
    PrepareFilesThread& operator=(const PrepareFilesThread&) = delete;

    // The result code, valid once the thread has ended.
    std::int32_t GetResult() const { return result; }

protected:
    ExitCode Entry() override;

private:
    // Counts of a kind of per-file failure; the first ten are logged each.
    struct FailureCount {
        int count = 0;
        bool Next() { return ++count <= 10; }
    };

    std::int32_t PrepareAll();
    // False when the thread was asked to stop.
    bool PrepareFile(std::size_t index);
    // The handle of the file to read, or INVALID_HANDLE_VALUE after the
    // failure was counted (or the file was dropped).
    // opened receives the record of the file opened.
    HANDLE OpenFile(const wxString& name, HistoryFileDetail* detail, wxString& path, bool& fromSnapshot,
                    void*& rawContext, BY_HANDLE_FILE_INFORMATION& opened);
    HANDLE OpenEncryptedFile(const wxString& name, const wxString& path, HistoryFileDetail* detail,
                             void*& rawContext, bool& locked);
    bool TakeOnDemandSnapshot();
    // Ends the on-demand snapshot, if any.
    void CompleteOnDemandSnapshot(bool succeeded);
    // One opened file handed to the share pool, or null after a logged
    // failure; name: files[index], made once by the caller.
    std::unique_ptr<EncodedFile> EncodeFile(std::size_t index, const wxString& name, HANDLE file, void* rawContext,
                                            const wxString& path, bool fromSnapshot, HistoryFileDetail* detail,
                                            const BY_HANDLE_FILE_INFORMATION& opened);
    // The backup time of a live file about to be encoded: the time right
    // after the latest filter-log pass, made first when a batch of files
    // (kFilesPerJournalPass, or a second's worth) has gone since. A write the
    // pass did not see is logged later than that time, so the next run
    // takes it, as it takes a write made while the file is read.
    std::int64_t JournalTimeForLiveFile();
    // Reads the manifest record of a file about to be encoded: the version
    // the servers hold (null when none), and the
    // running CRC of the file's manifest record.
    std::unique_ptr<PatchInfo> ReadRecordState(const wxString& name, std::uint32_t& crc);
    // The running CRC from the record's stored checksum, or over the name
    // of a file the manifest lacks.
    static std::uint32_t RecordCrc(const wxString& name, const PatchInfo* previous, std::int32_t stored);
    std::unique_ptr<EncodedFile> Encode(const wxString& name, HANDLE file, void* rawContext,
                                        const WIN32_FILE_ATTRIBUTE_DATA& attributes, std::int64_t backupTime,
                                        std::uint32_t& crc, const BF_KEY* keySchedule,
                                        std::unordered_set<std::int64_t>* changedBlocks, const PatchInfo* previous);
    // False when the thread was asked to stop.
    bool PrepareMetadataFiles();
    void PrepareMetadataFile(const wxString& manifestName, const wxString& localPath);
    void PrepareCompressedText(const wxString& manifestName, const wxString& text);
    // Pushes an event that marks a step, with those held before it.
    void Push(PipeMessageCode code);

    rs_context* rsContext = nullptr;
    // The thread's own while it runs: the workers that code and write the
    // shares, and the files whose shares they write, in order.
    std::unique_ptr<SharePool> sharePool;
    std::unique_ptr<EncodedFileLine> encodedFiles;
    PrepareFilesInput input;
    // The events of every file's steps, two or three each, handed on
    // together: pushed one by one, each woke the pipe thread, and the
    // wakes took a fifth of the service's processor time in a first backup
    // of small files.
    HeldStatusQueue events;
    ManifestPtr manifest;
    std::unique_ptr<VssBackup> onDemandSnapshot;
    std::unique_ptr<FileStateDb> fileStates;
    std::unique_ptr<ChangesDb> changes;
    std::unique_ptr<FileLookahead> lookahead;
    // The latest filter-log pass: its time as a backup time, when it ended
    // and the live files encoded since.
    std::int64_t journalTime = 0;
    std::int64_t journalPassEnd = 0;
    std::size_t filesSinceJournalPass = 0;
    bool openFile = false;
    bool efsSupport = false;
    bool keepPlainMd5 = false;
    bool snapshotFailed = false;
    bool efsFileMet = false;
    FailureCount locked;
    FailureCount openFailures;
    FailureCount badType;
    FailureCount prepareFailures;
    std::int32_t result = 0;
};
