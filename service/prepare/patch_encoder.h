// EncodePatch: sends only the changed blocks of a file, against the version
// the servers hold, in the system's patch format (the servers apply it):
//
//   "%d\n"            the number of range lines plus one
//   "%lld:0:%lld\n"   per changed block, ascending: offset, length
//   "%lld:2:0\n"      the new length S' (truncate or extend to it)
//   the bytes of each range in order
//
// Offsets are block number x B; lengths end at S', which with a key is the
// enciphered length. With a key only the range bytes are enciphered, as one
// Blowfish stream, so each range's bytes are exactly the ciphertext of the
// whole file at that place; the block holding the new end is always sent
// then, so the stored ciphertext ends in this version's padding.
//
// Thread-safety: runs on the preparation thread only.
#pragma once

#include "service/prepare/encoded_file.h"
#include "service/prepare/encoder_input.h"
#include "service/prepare/prepared_file.h"

#include <cstdint>
#include <memory>
#include <unordered_set>

// changedBlocks: numbers of changed B-byte blocks, extended here with the
// blocks appended since previous. The file with all its data handed to the
// share pool, or null after a logged error or when the thread was asked to
// stop. REQUIRES: input.sharePool.
std::unique_ptr<EncodedFile> BeginPatch(const EncoderInput& input, std::int64_t blockSize,
                                        std::unordered_set<std::int64_t>& changedBlocks, const PatchInfo* previous);
// The same, finished: the record, or null.
std::unique_ptr<PreparedFile> EncodePatch(const EncoderInput& input, std::int64_t blockSize,
                                          std::unordered_set<std::int64_t>& changedBlocks, const PatchInfo* previous);
