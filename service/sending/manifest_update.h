// The local manifest after the servers took a batch: the new versions are
// added and the manifest hash is chained over the batch exactly as the
// servers chain theirs, so that the two hashes keep matching.
//
// Thread-safety: runs on the sender's thread on the sender's manifest.
#pragma once

#include "service/prepare/prepared_file.h"
#include "stores/manifest/sqlite_manifest.h"

#include <memory>
#include <vector>

using PreparedBatch = std::vector<std::unique_ptr<PreparedFile>>;

// Adds each record's version (with its stamped backup time) and record
// checksum, and advances the manifest hash over the batch, in one
// transaction; a deletion (filesize -1) retires the file's versions, any
// other version revives them. A version the servers refused is left out of
// the rows, not of the hash. A failing record is logged and skipped. False
// for a read-only manifest or when the transaction failed (rolled back, the
// hash with it).
[[nodiscard]] bool AddPreparedFiles(SqliteManifest& manifest, const PreparedBatch& batch);
