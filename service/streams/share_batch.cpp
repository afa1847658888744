/*
 * Turns one batch of input into twelve parallel runs of shares. Encode enciphers the marked range,
 * then appends each block's shares at the same offset in every run. Clear resets the batch for its
 * next filling.
 */
#include "service/streams/share_batch.h"

#include "service/streams/blowfish_blocks.h"

#include <algorithm>

ShareBatch::ShareBatch() : input(std::make_unique_for_overwrite<unsigned char[]>(kInputCapacity))
{
    for (auto& run : shares)
        run = std::make_unique_for_overwrite<unsigned char[]>(kShareCapacity);
}

void ShareBatch::Clear()
{
    inputLength = cipherBegin = cipherEnd = shareLength = 0;
    cipherKey = nullptr;
    job = nullptr;
    sequence = 0;
    encoded = false;
    lanesDone = 0;
}

bool ShareBatch::Encode(const rs_context& context)
{
    // Must come before the loop, since the shares are made from the ciphertext. It changes the
    // input in place, so Encode may run only once per filling.
    if (cipherKey)
        EncipherBlocks(*cipherKey, input.get() + cipherBegin, input.get() + cipherBegin,
                       (cipherEnd - cipherBegin) / kBlowfishBlockSize);
    shareLength = 0;
    for (std::size_t offset = 0; offset < inputLength; offset += kBlockSize) {
        unsigned char* targets[kShareStreamShares];
        for (int i = 0; i < kShareStreamShares; ++i)
            targets[i] = shares[i].get() + shareLength;
        int blockShareLength = 0;
        // An input of 10000 bytes is encoded as blocks of 4608, 4608 and 784.
        const int length = static_cast<int>(std::min(kBlockSize, inputLength - offset));
        if (rs_encode_into(&context, input.get() + offset, length, targets, &blockShareLength) != 0)
            return false;
        shareLength += static_cast<std::size_t>(blockShareLength);
    }
    return true;
}
