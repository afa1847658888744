// Comparing a file with the block signature of the version the servers
// hold: whether the stored signature still describes that version, and
// which byte ranges of the file now differ from it. File preparation's
// rebase check and the filter handler's file-state recovery both ask; a
// file whose signature does not hold is sent whole again (rebased).
//
// Thread-safety: runs on the calling thread with the caller's manifest.
#pragma once

#include "platform/base/win_types.h"
#include "runtime/text/byte_buffer.h"
#include "service/signatures/signature_layout.h"
#include "service/streams/memory_stream.h"
#include "stores/manifest/sqlite_manifest.h"

#include <wx/string.h>

#include <cstdint>
#include <functional>

// True, with the header and the stored digests, when the file's stored
// signature describes its newest version in the manifest: backup time,
// size, mtime, patch size and content digest all equal. False silently
// without a readable signature; false after the info line "Rebasing %s
// because of missing patchline." or "... conflicting patch information."
// when the manifest has no version or disagrees.
bool ReadSignatureOfLatestVersion(const wxString& path, SqliteManifest& manifest, SignatureHeader& header,
                                  ByteBuffer& stored);

// The digests of the open file's blocks from offset 0 into digests, and the
// file's size. False after the info line "Rebasing %s because of missing
// file information." or "Rebasing %s; unable to malloc for hash buffer.".
// A file that cannot be read whole gets fewer digests: its unread tail
// then counts as changed.
bool HashCurrentBlocks(const wxString& path, HANDLE file, std::uint32_t blockSize, std::int64_t& size,
                       wxMemoryStream& digests);

// Calls changed(start, end) for the bytes [i * b, min((i + 1) * b, size))
// of every block i whose two digests differ, as far as both lists go, and
// once more for [E, size) when the file goes on past the E bytes compared.
// Stops at the first false, which it returns.
bool ForEachChangedRange(const ByteBuffer& stored, const ByteBuffer& current, std::uint32_t blockSize,
                         std::int64_t size, const std::function<bool(std::int64_t start, std::int64_t end)>& changed);
