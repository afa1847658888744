// The rebase check of file preparation, for files the change journal
// cannot follow (files on network shares, files deleted and created
// again): when the stored block signature still describes the version the
// servers hold, the file's changed 4096-byte blocks are found by comparing
// block digests, and a patch of them replaces a full copy. Otherwise the
// file is sent whole again (it is rebased).
//
// Thread-safety: runs on the preparation thread with its manifest.
#pragma once

#include "platform/base/win_types.h"
#include "stores/manifest/sqlite_manifest.h"

#include <wx/string.h>

#include <cstdint>
#include <unordered_set>

// True (keep the base) with the changed block numbers added to blocks;
// false (rebase). Reads the whole open file once.
bool CheckRebase(const wxString& name, HANDLE file, SqliteManifest& manifest,
                 std::unordered_set<std::int64_t>& blocks);
