#include "service/prepare/prepared_file_queue.h"

#include "platform/files/open_handle_limit.h"
#include "runtime/log/log.h"
#include "runtime/threads/stop_utils.h"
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
    // Queued records, the batch the sender holds, and the files being encoded.
    const std::int64_t unqueued = kBatchEntries + EncodingFiles();
    const DWORD needed = DWORD((kMaxEntries + unqueued) * PreparedFile::kShareCount);
    const DWORD available = RaiseOpenHandleLimit(needed);
    if (available < needed) {
        // Records beyond what the descriptors hold would fail to prepare.
        maxEntries = std::max<std::int64_t>(1, std::int64_t(available / PreparedFile::kShareCount) - unqueued);
        LogWarning("Unable to allow %u open handles for prepared files: at most %lld are queued", unsigned(needed),
                   static_cast<long long>(maxEntries));
    }
}

bool PreparedFileQueue::Lock()
{
    for (;;) {
        if (IsStopRequested())
            return false;
        if (lock.TryLock() == wxMUTEX_NO_ERROR)
            return true;
        SleepUnlessStopped(kPollMilliseconds);
    }
}

bool PreparedFileQueue::Push(std::unique_ptr<PreparedFile> record)
{
    for (;;) {
        if (IsStopRequested() || !Lock())
            return false;
        if (count < maxEntries && queuedBytes < kMaxQueuedBytes) {
            ++count;
            queuedBytes += record->GetPatch().patchsize;
            entries.push_back(std::move(record));
            lock.Unlock();
            return true;
        }
        lock.Unlock();
        SleepUnlessStopped(kPollMilliseconds);
    }
}

std::vector<std::unique_ptr<PreparedFile>> PreparedFileQueue::PopBatch()
{
    for (;;) {
        if (IsStopRequested() || !Lock())
            return {};
        if (queuedBytes >= kBatchBytes || count >= kBatchEntries || finished) {
            std::vector<std::unique_ptr<PreparedFile>> batch = TakeBatch();
            lock.Unlock();
            return batch;
        }
        lock.Unlock();
        SleepUnlessStopped(kPollMilliseconds);
    }
}

std::vector<std::unique_ptr<PreparedFile>> PreparedFileQueue::TakeBatch()
{
    std::vector<std::unique_ptr<PreparedFile>> batch;
    std::int64_t bytes = 0;
    while (!entries.empty()) {
        const std::int64_t size = entries.front()->GetPatch().patchsize;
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

void PreparedFileQueue::MarkFinished()
{
    if (!Lock())
        return;
    finished = true;
    lock.Unlock();
}
