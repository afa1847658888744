/*
 * Passes records between two threads under one mutex and one condition variable. Push adds to
 * count and queuedBytes, TakeBatch subtracts the same amounts, and records being let go count as
 * entries but not as bytes. Each side sets its wait flag under the lock before sleeping, and the
 * other side notifies only when that flag is set and the awaited condition holds. MarkFinished
 * notifies regardless.
 */
#include "service/prepare/prepared_file_queue.h"

#include "platform/files/open_handle_limit.h"
#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"
#include "service/streams/share_file_closer.h"
#include "service/streams/share_pool.h"

#include <algorithm>

namespace {

constexpr unsigned long kPollMilliseconds = 100;

// The files being encoded: the preparation thread's line holds one for
// each batch its share pool may hand over.
std::int64_t EncodingFiles()
{
    return std::int64_t(SharePool::BatchLimitFor(SharePool::MachineWorkers()));
}

} // namespace

PreparedFileQueue::PreparedFileQueue()
{
    // The last run's share files may still wait to be closed: this run's
    // descriptors are counted from none.
    ShareFileCloser::WaitClosed();
    // Queued records, the batch the sender holds, and the files being encoded.
    const std::int64_t unqueued = kBatchEntries + EncodingFiles();
    // With 20 files being encoded this asks for (1500 + 520) * 12 = 24240 handles. If only 18000
    // are granted, they cover 1500 records, and 1500 - 520 leaves 980 for the queue.
    const DWORD needed = DWORD((kMaxEntries + unqueued) * PreparedFile::kShareCount);
    const DWORD available = RaiseOpenHandleLimit(needed);
    if (available < needed) {
        // Records beyond what the descriptors hold would fail to prepare.
        maxEntries = std::max<std::int64_t>(1, std::int64_t(available / PreparedFile::kShareCount) - unqueued);
        LogWarning("Unable to allow %u open handles for prepared files: at most %lld are queued", unsigned(needed),
                   static_cast<long long>(maxEntries));
    }
}

bool PreparedFileQueue::HasRoom() const
{
    // Bytes are tested before the new record is added, so one record may overshoot: 59 MiB queued
    // still admits one of 30 MiB.
    return count + lettingGo < maxEntries && queuedBytes < kMaxQueuedBytes;
}

bool PreparedFileQueue::HasBatch() const
{
    return queuedBytes >= kBatchBytes || count >= kBatchEntries || finished;
}

bool PreparedFileQueue::Push(std::unique_ptr<PreparedFile> record, const std::function<void()>& beforeWaiting)
{
    std::unique_lock guard(lock);
    bool called = !beforeWaiting;
    for (;;) {
        if (IsStopRequested())
            return false;
        if (HasRoom())
            break;
        if (!called) {
            called = true;
            // The consumer may take a batch while the callback runs, so the loop tests for a stop
            // and for room again before it sleeps.
            guard.unlock();
            beforeWaiting();
            guard.lock();
            continue;
        }
        producerWaits = true;
        WaitUnlessStopped(changed, guard, kPollMilliseconds, [this] { return HasRoom(); });
        producerWaits = false;
    }
    ++count;
    // Read before the move below leaves record null.
    queuedBytes += record->GetPatch().patchsize;
    entries.push_back(std::move(record));
    // Woken for every record, the consumer took a processor from the
    // producer each time only to wait again.
    const bool wake = consumerWaits && HasBatch();
    guard.unlock();
    if (wake)
        changed.notify_all();
    return true;
}

std::vector<std::unique_ptr<PreparedFile>> PreparedFileQueue::PopBatch()
{
    std::unique_lock guard(lock);
    for (;;) {
        if (IsStopRequested())
            return {};
        if (HasBatch())
            break;
        consumerWaits = true;
        WaitUnlessStopped(changed, guard, kPollMilliseconds, [this] { return HasBatch(); });
        consumerWaits = false;
    }
    std::vector<std::unique_ptr<PreparedFile>> batch = TakeBatch();
    // From 1500 queued records a batch of 500 leaves 1000 and wakes the producer; with 500 still
    // being let go the sum stays at 1500, and EndLettingGo does the waking.
    const bool wake = producerWaits && HasRoom();
    guard.unlock();
    if (wake)
        changed.notify_all();
    return batch;
}

std::vector<std::unique_ptr<PreparedFile>> PreparedFileQueue::TakeBatch()
{
    std::vector<std::unique_ptr<PreparedFile>> batch;
    std::int64_t bytes = 0;
    while (!entries.empty()) {
        const std::int64_t size = entries.front()->GetPatch().patchsize;
        // Sizes of 12, 7 and 3 MiB give a batch of two, since 22 exceeds 20. The first record
        // skips the test: an oversized one would otherwise yield an empty batch, which means the
        // end to the caller.
        if (!batch.empty() && (std::int64_t(batch.size()) >= kBatchEntries || bytes + size > kBatchBytes))
            break;
        bytes += size;
        batch.push_back(std::move(entries.front()));
        entries.pop_front();
    }
    count -= std::int64_t(batch.size());
    queuedBytes -= bytes;
    return batch;
}

void PreparedFileQueue::StartLettingGo(std::int64_t records)
{
    std::lock_guard guard(lock);
    lettingGo += records;
}

void PreparedFileQueue::EndLettingGo(std::int64_t records)
{
    std::unique_lock guard(lock);
    lettingGo -= records;
    const bool wake = producerWaits && HasRoom();
    guard.unlock();
    if (wake)
        changed.notify_all();
}

void PreparedFileQueue::MarkFinished()
{
    if (IsStopRequested())
        return;
    {
        // Set under the lock so that it cannot slip between the consumer's test and its sleep,
        // which would delay the last batch until the next poll.
        std::lock_guard guard(lock);
        finished = true;
    }
    changed.notify_all();
}

bool PreparedFileQueue::IsProducerWaiting()
{
    std::lock_guard guard(lock);
    return producerWaits;
}

bool PreparedFileQueue::IsConsumerWaiting()
{
    std::lock_guard guard(lock);
    return consumerWaits;
}
