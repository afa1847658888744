// The manifest: the client's local copy of what the backup servers hold of
// this machine (manifest.dat in the Data folder). The backup run opens the
// current manifest, compares its hash with the servers' and, when they
// differ, imports the servers' manifest text into a freshly numbered file;
// it reads each file's last version before preparing it and adds the
// versions it sent. The file states are reconciled against it, restores
// look versions up in it, and the desktop programs browse it.
//
// sqlite_manifest.h    SqliteManifest: one connection, its statements,
//                      the reopen rule, versions, user values, the import
// manifest_files.h     which file is current; numbering and clean-up
// manifest_hash.h      the manifest hash of a manifest that holds none
// patch_info.h         one version and its two line forms
// file_record_checksum.h, crc32c.h  the per-file record checksum
// line_reader.h        the import's line reader
//
// Thread-safety: see each header; a SqliteManifest object belongs to one
// thread at a time, and connections share the file through SQLite's locks.
#pragma once

#include "stores/manifest/file_record_checksum.h"
#include "stores/manifest/manifest_files.h"
#include "stores/manifest/manifest_hash.h"
#include "stores/manifest/patch_info.h"
#include "stores/manifest/sqlite_manifest.h"
