// BlockHasher: the running SHA-0 of the current block of a signature, for
// wxRDiffFilterInputStream. Large blocks are hashed on a thread of its own
// from copies of the input, handed over in batches through a BatchWorker,
// so that the reading thread pays a copy instead of the hash. The thread
// starts with the first full batch, so a short input never starts one, and
// small blocks, whose digests would make the reader wait at every block,
// are hashed in place.
//
// Digest waits until every byte added is hashed: a block's digest is
// there the moment its last byte was added, as when hashing in place.
//
// Thread-safety: owned by one thread; the context passes to the worker
// while batches are queued and comes back in Digest.
#pragma once

#include "runtime/crypto/sha0.h"
#include "service/streams/batch_worker.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class BlockHasher {
public:
    static constexpr std::size_t kBatchCapacity = 256 * 1024;
    static constexpr std::size_t kBatchCount = 3;
    // Four batches a block at least, so that a block's digest waits only
    // for the last batch while the earlier ones were hashed beside the
    // reader.
    static constexpr std::size_t kThreadedBlockSize = 4 * kBatchCapacity;

    explicit BlockHasher(std::uint32_t blockSize);
    BlockHasher(const BlockHasher&) = delete;
    BlockHasher& operator=(const BlockHasher&) = delete;

    void Add(const unsigned char* bytes, std::size_t length);
    // The digest of the bytes added since the previous digest.
    void Digest(unsigned char (&digest)[kSha0DigestLength]);

private:
    struct Batch {
        Batch();
        bool Empty() const { return length == 0; }
        void Clear() { length = 0; }

        std::unique_ptr<unsigned char[]> bytes;
        std::size_t length = 0;
    };
    // Hashing cannot fail: the worker's failure is always false.
    using Worker = BatchWorker<Batch, bool>;

    Sha0Context context{};
    // Null for small blocks. Last, so its thread ends before the context.
    std::unique_ptr<Worker> worker;
};
