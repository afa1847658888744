// ReconcileFileStates: the decision step of a backup run. For every path of
// the run's file set it decides, from the file states, the change journal,
// the manifest and the file itself, whether the file is sent in full, as a
// patch of its changed 4096-byte blocks, not at all, or is marked for
// deletion on the servers (state 2, which the sender acts on). It yields
// the files to prepare with the expected byte totals, a history detail per
// file to send, and the new file states.
//
// A file in state 1 is sent as the journal describes its changes since
// its base; any other file is sent in full unless the manifest already
// holds its current version (same or newer mtime, size padded as the
// cipher pads it, and the file's inode unchanged since that version's
// backup), in which case a local file is taken as backed up (state 1) and
// a network file is left alone. A file that cannot be read
// is gone (state 2), except the service's own metadata files.
//
// The files are decided in the run's order and stored in batches: each
// batch's states in one transaction, then its files to prepare handed on,
// so that preparation starts while the rest is decided. The journal is
// cleared, and the configuration's folders of files gone removed, once
// every batch is stored.
//
// Thread-safety: runs on the backup run's thread while the run holds the
// filter-log lock, so the journal does not change between its replay and
// the clearing of what was replayed; the preparation thread reads the
// files handed on meanwhile. Each batch's attributes are read by a thread
// and its three helpers while the run's thread decides the batch before
// it; they end before the call returns. A stop request ends the call
// before the next batch is stored and before any journal record is
// cleared: the batches stored keep their states, which hold as the next
// run's start.
#pragma once

#include "runtime/shares/network_share_set.h"
#include "service/backup/backup_file_list.h"
#include "service/prepare/files_to_prepare.h"
#include "stores/file_states/file_state_db.h"
#include "stores/manifest/sqlite_manifest.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class HistoryEntry;

struct ReconciliationInput {
    const NameKeySet& files;
    // A rebase was requested for the run: nothing is taken as backed up.
    bool rebaseRequested = false;
    // The files whose base SynchronizeWithManifest rolled back.
    const NameKeySet& rebaseList;
    // Shares that failed to connect: their files keep their states.
    const NetworkShareSet& failedShares;
    // Files read from the run's snapshot are inspected there.
    const SnapshotPathMap& snapshotPaths;
    // FILETIME up to which the journal's changes count (the backup time).
    std::int64_t backupTime = 0;
};

struct ReconciliationOutput {
    // The history details' keys of the files, in the run's order, added
    // batch by batch once their states are stored, and closed when the call
    // returns: a name is never copied here, as a large first backup would
    // hold every name twice.
    FilesToPrepare filesToPrepare;
    // Called once, on the reconciliation's thread, right after the first
    // files were added; empty: none.
    std::function<void()> filesAdded;
    // Bytes to read, and bytes expected on the wire.
    std::int64_t prepareTotal = 0;
    std::int64_t sendTotal = 0;
};

// History detail flags of the choice made here; file preparation corrects
// the first two where it decides otherwise.
constexpr std::int32_t kDetailFullCopy = 0x4;
constexpr std::int32_t kDetailPatch = 0x8;
// On a network share that failed to connect: neither sent nor given a state.
constexpr std::int32_t kDetailShareFailed = 0x2000;

// The bytes sent for n bytes of data: the cipher's padding, then nine data
// shares sent as twelve.
std::int64_t EstimateSendSize(std::int64_t n);

// False when the calling thread was asked to stop or a batch's states could
// not be stored (logged): then that batch and those after it wrote no
// state, and the journal is kept.
[[nodiscard]] bool ReconcileFileStates(const ReconciliationInput& input, SqliteManifest& manifest,
                                       FileStateDb& fileStates, HistoryEntry& history, ReconciliationOutput& output);
