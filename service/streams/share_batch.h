// ShareBatch: up to 128 blocks of one share stream's input on their way
// through the share pool (share_pool.h), and their twelve runs of shares.
// The stream fills the input; a worker enciphers the cipher run in place
// and encodes every block; other workers then hash and write the runs.
//
// The input is final bytes except [cipherBegin, cipherEnd), whole 8-byte
// Blowfish blocks of plaintext that Encode enciphers first. Every block is
// 4608 bytes but the last of a stream (or before a Sync), which ends its
// batch.
//
// Thread-safety: one thread at a time, as the pool hands the batch on.
#pragma once

#include "platform/reed_solomon/reed_solomon.h"

#include <openssl/blowfish.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

constexpr int kShareStreamShares = 12;

class ShareJob;

struct ShareBatch {
    static constexpr std::size_t kBlocks = 128;
    static constexpr std::size_t kBlockSize = 4608;
    static constexpr std::size_t kInputCapacity = kBlocks * kBlockSize;
    // Nine data shares: a block's shares are at most ceil(4608 / 9) bytes.
    static constexpr std::size_t kShareCapacity = kBlocks * (kBlockSize / 9);

    // The buffers are not touched here, so memory a batch never fills is
    // never made resident.
    ShareBatch();
    ShareBatch(const ShareBatch&) = delete;
    ShareBatch& operator=(const ShareBatch&) = delete;

    bool Empty() const { return inputLength == 0; }
    bool HasCipherRun() const { return cipherKey != nullptr; }
    // Ready for the next use; the buffers stay.
    void Clear();
    // Enciphers the cipher run and encodes every block into the share
    // runs; false when the library refuses a block.
    bool Encode(const rs_context& context);

    std::unique_ptr<unsigned char[]> input;
    std::size_t inputLength = 0;
    const BF_KEY* cipherKey = nullptr; // null: no cipher run
    std::size_t cipherBegin = 0;
    std::size_t cipherEnd = 0;
    std::array<std::unique_ptr<unsigned char[]>, kShareStreamShares> shares;
    std::size_t shareLength = 0; // of each run, once encoded

    // The pool's bookkeeping, guarded by its mutex.
    ShareJob* job = nullptr;
    std::uint64_t sequence = 0; // within the job
    bool encoded = false;
    int lanesDone = 0;
};
