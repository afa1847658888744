/*
 * Copies written bytes, clear or still to be enciphered, into the current batch of a ShareJob and
 * hands each batch over as soon as it is full. Both write paths fill the same batch and add to the
 * same byte count, so clear and cipher bytes may follow one another in one stream. Failures come
 * back from the job through HandOver and Flush, and Fail turns them into the stream's error state,
 * which Accepting tests before either path takes a byte. Writes come first, then optionally End,
 * then the final Flush, which makes the digests.
 */
#include "service/streams/share_stream.h"

#include "runtime/log/log.h"
#include "service/streams/blowfish_blocks.h"

#include <algorithm>
#include <cstring>

wxRsOutputStream::wxRsOutputStream(std::vector<std::unique_ptr<wxOutputStream>> outputs, SharePool& pool)
{
    // A rejected stream keeps job null, so the public calls test it, directly or through
    // Accepting, before they use it.
    if (!pool.Context() || outputs.size() != kShareCount) {
        m_lasterror = wxSTREAM_WRITE_ERROR;
        return;
    }
    job = std::make_unique<ShareJob>(pool, std::move(outputs));
}

wxRsOutputStream::~wxRsOutputStream() = default;

void wxRsOutputStream::Fail(ShareJob::Failure failure)
{
    m_lasterror = wxSTREAM_WRITE_ERROR;
    if (failure == ShareJob::Failure::Encoding)
        LogError("RS Encoding failed!!!");
    else
        LogInfo("wxRsOutputStream: Error writing to underlying stream");
}

bool wxRsOutputStream::HandOver()
{
    const ShareJob::Failure failure = job->HandOver();
    if (failure == ShareJob::Failure::None)
        return true;
    Fail(failure);
    return false;
}

size_t wxRsOutputStream::OnSysWrite(const void* buffer, size_t size)
{
    if (!job)
        m_lasterror = wxSTREAM_WRITE_ERROR;
    if (!Accepting() || size == 0 || !buffer)
        return 0;
    auto* data = static_cast<const unsigned char*>(buffer);
    std::size_t accepted = 0;
    while (accepted < size) {
        ShareBatch& batch = job->Current();
        // With room for 100 bytes and 250 to write, 100 fill this batch and the other 150 start
        // the next.
        const std::size_t taken = std::min(size - accepted, ShareBatch::kInputCapacity - batch.inputLength);
        std::memcpy(batch.input.get() + batch.inputLength, data + accepted, taken);
        batch.inputLength += taken;
        accepted += taken;
        if (batch.inputLength == ShareBatch::kInputCapacity && !HandOver())
            break;
    }
    total += static_cast<std::int64_t>(accepted);
    return accepted;
}

size_t wxRsOutputStream::WriteToEncipher(const BF_KEY& keySchedule, const void* plaintext, size_t size)
{
    if (!Accepting() || size == 0 || !plaintext)
        return 0;
    auto* data = static_cast<const unsigned char*>(plaintext);
    std::size_t accepted = 0;
    while (accepted < size) {
        ShareBatch& batch = job->Current();
        const std::size_t room = ShareBatch::kInputCapacity - batch.inputLength;
        // Whole cipher blocks only: with 20 bytes of room and 96 left, 16 are taken here and the
        // block after them straddles the batch's end.
        const std::size_t blocks = std::min(size - accepted, room) / kBlowfishBlockSize * kBlowfishBlockSize;
        unsigned char* target = batch.input.get() + batch.inputLength;
        if (blocks > 0 && !batch.HasCipherRun()) {
            batch.cipherKey = &keySchedule;
            batch.cipherBegin = batch.cipherEnd = batch.inputLength;
        }
        // The run grows only under the same schedule, compared by address, and only while it
        // reaches the end of the input, since one begin and end must describe it.
        if (blocks > 0 && batch.cipherKey == &keySchedule && batch.cipherEnd == batch.inputLength) {
            std::memcpy(target, data + accepted, blocks);
            batch.cipherEnd += blocks;
        } else if (blocks > 0) {
            // Clear bytes after a run: a batch holds one run, so these
            // blocks are enciphered here.
            EncipherBlocks(keySchedule, data + accepted, target, blocks / kBlowfishBlockSize);
        }
        batch.inputLength += blocks;
        accepted += blocks;
        if (accepted < size && batch.inputLength < ShareBatch::kInputCapacity) {
            // A block across the end of the batch: enciphered here, its
            // halves final bytes of this batch and the next.
            unsigned char block[kBlowfishBlockSize];
            // Fewer than 8 bytes of room are left here, but 8 are read: size being a multiple of 8
            // guarantees them.
            EncipherBlocks(keySchedule, data + accepted, block, 1);
            const std::size_t head = ShareBatch::kInputCapacity - batch.inputLength;
            std::memcpy(batch.input.get() + batch.inputLength, block, head);
            batch.inputLength += head;
            // Once handed over, the batch belongs to the workers and may already be reused, so it
            // is not touched again. On failure the split block stays uncounted.
            if (!HandOver())
                break;
            ShareBatch& next = job->Current();
            std::memcpy(next.input.get(), block + head, kBlowfishBlockSize - head);
            next.inputLength = kBlowfishBlockSize - head;
            accepted += kBlowfishBlockSize;
        } else if (batch.inputLength == ShareBatch::kInputCapacity && !HandOver()) {
            break;
        }
    }
    total += static_cast<std::int64_t>(accepted);
    return accepted;
}

bool wxRsOutputStream::End()
{
    if (!Accepting())
        return false;
    ended = true;
    return HandOver();
}

bool wxRsOutputStream::Written()
{
    return !job || job->Written();
}

bool wxRsOutputStream::Flush(bool final)
{
    if (!job || m_lasterror != wxSTREAM_NO_ERROR || (ended && !final))
        return false;
    // The pending bytes go as a short block with the rest of the batch.
    ShareJob::Failure failure = ended ? ShareJob::Failure::None : job->HandOver();
    // Workers update the digests without the lock while batches are in flight, so this wait must
    // come before FinishDigests.
    if (failure == ShareJob::Failure::None)
        failure = job->WaitWritten();
    if (failure != ShareJob::Failure::None) {
        Fail(failure);
        return false;
    }
    if (final) {
        ended = true;
        job->FinishDigests(hash, shareDigests);
        // End of file also makes a second final flush fail, as the digests can be finished only
        // once.
        m_lasterror = wxSTREAM_EOF;
    }
    return true;
}
