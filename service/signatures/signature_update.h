// Brings a loaded signature up to date with a file after the patch encoder
// found which 4096-byte blocks changed: only the signature blocks holding
// them (and the last block when the size changed) are read again.
#pragma once

#include "service/signatures/signature_layout.h"
#include "service/streams/memory_stream.h"
#include "service/streams/held_status_queue.h"

#include <wx/stream.h>

#include <cstdint>
#include <vector>

// changedBlocks: indexes of changed 4096-byte blocks in ascending order.
// currentSize: the file's size L now; newFileSize: the filesize S' the new
// version will have. Pushes PatchSize with the bytes to be read again when
// a queue is given. Leaves the signature cut after the last digest of the
// new content and the source at 0. False when the thread was asked to stop
// or a read or digest write failed.
// REQUIRES: header.blockSize > 0 (a loaded signature's).
[[nodiscard]] bool UpdateSignature(wxInputStream& source, wxMemoryStream& signature, const SignatureHeader& header,
                     const std::vector<std::int64_t>& changedBlocks, std::int64_t currentSize,
                     std::int64_t newFileSize, HeldStatusQueue* statusQueue);
