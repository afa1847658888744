/*
 * Turns added bytes into one SHA-0 digest per ended block, queued until TakeDigest collects it.
 * Without a worker, Add and EndBlock hash directly; with one, they fill batches that pass through
 * Hash, whose digests reach the owner under digestsMutex.
 */
#include "service/signatures/block_hasher.h"

#include <algorithm>
#include <cstring>

BlockHasher::Batch::Batch() : bytes(std::make_unique_for_overwrite<unsigned char[]>(kBatchCapacity)) {}

BlockHasher::BlockHasher(std::uint32_t blockSize)
{
    Sha0Init(context);
    if (blockSize >= kThreadedBlockSize)
        worker = std::make_unique<Worker>(kBatchCount, [this](Batch& batch) { return Hash(batch); }, "BlockHasher");
}

bool BlockHasher::Hash(Batch& batch)
{
    Sha0Update(context, batch.bytes.get(), batch.length);
    if (batch.endsBlock)
        FinishBlock();
    return false;
}

void BlockHasher::FinishBlock()
{
    unsigned char digest[kSha0DigestLength];
    Sha0Final(digest, context);
    Sha0Init(context);
    std::lock_guard lock(digestsMutex);
    digests.emplace_back();
    std::memcpy(digests.back().data(), digest, sizeof digest);
}

void BlockHasher::Add(const unsigned char* bytes, std::size_t length)
{
    if (!worker) {
        Sha0Update(context, bytes, length);
        return;
    }
    while (length > 0) {
        Batch& batch = worker->Current();
        const std::size_t taken = std::min(length, kBatchCapacity - batch.length);
        std::memcpy(batch.bytes.get() + batch.length, bytes, taken);
        batch.length += taken;
        bytes += taken;
        length -= taken;
        if (batch.length == kBatchCapacity)
            worker->HandOver(true);
    }
}

void BlockHasher::EndBlock()
{
    ++untaken;
    if (!worker) {
        FinishBlock();
        return;
    }
    // When the block's bytes exactly filled the last batch, this one carries only the end mark: a
    // 1 MiB block fills four batches and ends in a fifth of length 0.
    worker->Current().endsBlock = true;
    worker->HandOver(false);
}

bool BlockHasher::TakeDigest(Digest& digest, bool wait)
{
    if (untaken == 0)
        return false;
    // Without a worker, EndBlock has already queued the digest, so there is nothing to wait for.
    if (wait && worker)
        worker->WaitDone();
    std::lock_guard lock(digestsMutex);
    if (digests.empty())
        return false;
    digest = digests.front();
    digests.pop_front();
    --untaken;
    return true;
}
