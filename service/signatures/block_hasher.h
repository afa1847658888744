// BlockHasher: the SHA-0 digests of the successive blocks of a signature,
// for wxRDiffFilterInputStream. Large blocks are hashed on a thread of its
// own from copies of the input, handed over in batches through a
// BatchWorker, so that the reading thread pays a copy instead of the hash;
// the thread also ends each block's digest, so the reader need not wait at
// a block's end for the hash to catch up. The thread starts with the first
// full batch, so a short input never starts one, and small blocks, whose
// hand-overs would cost more than their hashes, are hashed in place.
//
// Digests come out in the order of the blocks: TakeDigest answers the
// oldest ended block's digest, at once when it is hashed, or after waiting
// for it when asked to.
//
// Thread-safety: owned by one thread; the running context passes to the
// worker while batches are queued.
#pragma once

#include "runtime/crypto/sha0.h"
#include "runtime/threads/batch_worker.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class BlockHasher {
public:
    using Digest = std::array<unsigned char, kSha0DigestLength>;

    static constexpr std::size_t kBatchCapacity = 256 * 1024;
    // Eight MiB ahead of the hash, bounded: with two, the reader of a big
    // file spent some 40% of its time waiting whenever this thread lost its
    // processor for a while, and the share pool ran dry behind it.
    static constexpr std::size_t kBatchCount = 32;
    // Four batches a block at least: smaller blocks would hand over a
    // short batch at every block's end.
    static constexpr std::size_t kThreadedBlockSize = 4 * kBatchCapacity;

    explicit BlockHasher(std::uint32_t blockSize);
    BlockHasher(const BlockHasher&) = delete;
    BlockHasher& operator=(const BlockHasher&) = delete;

    void Add(const unsigned char* bytes, std::size_t length);
    // Ends the current block: the bytes added since the last end are one
    // digest.
    void EndBlock();
    // The digest of the oldest ended block not taken yet; false when there
    // is none, or when it is not hashed yet and wait is false.
    bool TakeDigest(Digest& digest, bool wait);

private:
    struct Batch {
        Batch();
        bool Empty() const { return length == 0 && !endsBlock; }
        void Clear()
        {
            length = 0;
            endsBlock = false;
        }

        std::unique_ptr<unsigned char[]> bytes;
        std::size_t length = 0;
        bool endsBlock = false; // the block's digest is made after its bytes
    };
    // Hashing cannot fail: the worker's failure is always false.
    using Worker = BatchWorker<Batch, bool>;

    // Hashes a batch where the context is (the worker, or here).
    bool Hash(Batch& batch);
    // Appends the digest of the context's bytes and starts the next block.
    void FinishBlock();

    Sha0Context context{}; // the worker's while batches are queued
    std::mutex digestsMutex;
    std::deque<Digest> digests; // guarded by digestsMutex: hashed, not taken
    std::size_t untaken = 0;    // ended blocks not taken; the owner's
    // Null for small blocks. Last, so its thread ends before the context.
    std::unique_ptr<Worker> worker;
};
