#include "service/signatures/block_hasher.h"

#include <algorithm>
#include <cstring>

BlockHasher::Batch::Batch() : bytes(std::make_unique_for_overwrite<unsigned char[]>(kBatchCapacity)) {}

BlockHasher::BlockHasher(std::uint32_t blockSize)
{
    Sha0Init(context);
    if (blockSize >= kThreadedBlockSize) {
        worker = std::make_unique<Worker>(
            kBatchCount,
            [this](Batch& batch) {
                Sha0Update(context, batch.bytes.get(), batch.length);
                return false;
            },
            "BlockHasher");
    }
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

void BlockHasher::Digest(unsigned char (&digest)[kSha0DigestLength])
{
    if (worker) {
        worker->HandOver(false);
        worker->WaitDone();
    }
    Sha0Final(digest, context);
    Sha0Init(context);
}
