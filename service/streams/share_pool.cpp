// SHA1_* are deprecated in OpenSSL 3 but are the plain way to keep twelve
// running digests without a provider look-up per file.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "service/streams/share_pool.h"

#include "runtime/crypto/vector_state.h"
#include "runtime/log/log.h"
#include "runtime/text/hex.h"

#include <wx/thread.h>

#include <functional>
#include <system_error>

unsigned SharePool::MachineWorkers()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

SharePool::SharePool(const rs_context* context, unsigned workerCount)
    : context(context), sleepers(std::make_unique<Sleeper[]>(workerCount))
{
    for (unsigned i = 0; i < workerCount; ++i) {
        try {
            workers.emplace_back(&SharePool::Run, this, std::ref(sleepers[i]));
        } catch (const std::system_error& error) {
            // Slower but sound: fewer workers, or the owner does the work.
            LogInfo("SharePool: %u of %u workers started (%s)", i, workerCount, error.what());
            break;
        }
    }
    batchLimit = BatchLimitFor(workers.size());
}

SharePool::~SharePool()
{
    std::vector<Sleeper*> sleeping;
    {
        std::lock_guard lock(mutex);
        stopping = true;
        sleeping.swap(idle);
        for (Sleeper* sleeper : sleeping)
            sleeper->woken = true;
    }
    for (Sleeper* sleeper : sleeping)
        sleeper->wake.notify_one();
    for (std::thread& worker : workers)
        worker.join();
    spares->Close();
}

ShareBatch* SharePool::TakeBatch(std::unique_lock<std::mutex>& lock)
{
    // Batches being filled do not count: an owner filling several streams
    // must not wait for itself.
    ++batchWaiters;
    batchDone.wait(lock, [this] { return !spare.empty() || batches.size() < batchLimit || handedOver == 0; });
    --batchWaiters;
    if (spare.empty()) {
        batches.push_back(std::make_unique<ShareBatch>());
        return batches.back().get();
    }
    ShareBatch* batch = spare.back();
    spare.pop_back();
    return batch;
}

void SharePool::PutBack(ShareBatch* batch)
{
    batch->Clear();
    spare.push_back(batch);
}

SharePool::Sleeper* SharePool::HandOver(std::unique_lock<std::mutex>& lock, ShareJob& job, ShareBatch* batch)
{
    batch->job = &job;
    batch->sequence = job.nextSequence++;
    job.inFlight.push_back(batch);
    ++handedOver;
    if (workers.empty()) {
        Encode(lock, *batch, true);
        return nullptr;
    }
    toEncode.push_back(batch);
    return TakeSleeper(batch->inputLength <= kInlineLaneBytes);
}

SharePool::Sleeper* SharePool::TakeSleeper(bool smallWork)
{
    // A busy worker looks for work before it sleeps, so the awake ones soon
    // take as much small work as there are of them without a wake-up.
    const std::size_t awake = workers.size() - idle.size();
    if (idle.empty() || (smallWork && toEncode.size() + readyLanes.size() <= awake))
        return nullptr;
    Sleeper* sleeper = idle.back();
    idle.pop_back();
    sleeper->woken = true;
    return sleeper;
}

void SharePool::Encode(std::unique_lock<std::mutex>& lock, ShareBatch& batch, bool inlineLanes)
{
    ShareJob& job = *batch.job;
    const bool idle = job.failure != ShareJob::Failure::None || job.dropped;
    lock.unlock();
    const bool encoded = idle || batch.Encode(*context);
    lock.lock();
    if (!encoded && job.failure == ShareJob::Failure::None)
        job.failure = ShareJob::Failure::Encoding;
    batch.encoded = true;
    inlineLanes = inlineLanes || idle || batch.inputLength <= kInlineLaneBytes;

    // The lanes that waited for this batch; a busy lane comes to it by itself.
    int claimed[kLanes];
    int claimedCount = 0;
    for (int lane = 0; lane < kLanes; ++lane) {
        ShareJob::Lane& state = job.lanes[lane];
        if (state.next == batch.sequence && !state.busy) {
            state.busy = true;
            claimed[claimedCount++] = lane;
        }
    }
    // The batch may return to the pool within RunLanes: only the job, which
    // is owed the claimed lanes' work, is used after it.
    if (inlineLanes) {
        RunLanes(lock, job, claimed, claimedCount);
        return;
    }
    for (int i = 0; i < claimedCount; ++i) {
        readyLanes.emplace_back(&job, claimed[i]);
        if (Sleeper* sleeper = TakeSleeper(false))
            sleeper->wake.notify_one();
    }
}

void SharePool::RunLanes(std::unique_lock<std::mutex>& lock, ShareJob& job, const int* lanes, int count)
{
    if (count == 0)
        return;
    for (;;) {
        ShareBatch* batch = job.BatchAt(job.lanes[lanes[0]].next);
        if (!batch || !batch->encoded) {
            for (int i = 0; i < count; ++i)
                job.lanes[lanes[i]].busy = false;
            return;
        }
        const bool idle = job.failure != ShareJob::Failure::None || job.dropped;
        lock.unlock();
        ShareJob::Failure result = ShareJob::Failure::None;
        for (int i = 0; i < count && !idle && result == ShareJob::Failure::None; ++i)
            result = job.WorkLane(lanes[i], *batch);
        lock.lock();
        if (result != ShareJob::Failure::None && job.failure == ShareJob::Failure::None)
            job.failure = result;
        for (int i = 0; i < count; ++i)
            ++job.lanes[lanes[i]].next;
        batch->lanesDone += count;
        // Lanes keep order, so the batch every lane is past is the oldest.
        if (batch->lanesDone == kLanes) {
            job.inFlight.pop_front();
            PutBack(batch);
            --handedOver;
            // Only an owner that waits for this return is woken: one that
            // waits for its oldest file would wake for every other file's.
            if (batchWaiters > 0 || (job.awaited && job.inFlight.empty()))
                batchDone.notify_all();
        }
    }
}

void SharePool::Run(Sleeper& sleeper)
{
    wxThread::SetNameForCurrent("share pool");
    std::unique_lock lock(mutex);
    for (;;) {
        // Lanes first: they return batches and keep the files' order moving.
        if (!readyLanes.empty()) {
            const auto [job, lane] = readyLanes.front();
            readyLanes.pop_front();
            RunLanes(lock, *job, &lane, 1);
        } else if (!toEncode.empty()) {
            ShareBatch* batch = toEncode.front();
            toEncode.pop_front();
            Encode(lock, *batch, false);
        } else if (stopping) {
            return;
        } else {
            sleeper.woken = false;
            idle.push_back(&sleeper);
            sleeper.wake.wait(lock, [&sleeper] { return sleeper.woken; });
        }
    }
}

ShareJob::ShareJob(SharePool& pool, std::vector<std::unique_ptr<wxOutputStream>> outputs)
    : pool(pool), outputs(std::move(outputs))
{
    Sha0Init(totalHash);
    for (SHA_CTX& shareHash : shareHashes)
        SHA1_Init(&shareHash);
}

ShareJob::~ShareJob()
{
    std::unique_lock lock(pool.mutex);
    dropped = true;
    if (current)
        pool.PutBack(current);
    AwaitWritten(lock);
}

ShareBatch& ShareJob::Current()
{
    if (!current) {
        std::unique_lock lock(pool.mutex);
        current = pool.TakeBatch(lock);
    }
    return *current;
}

ShareJob::Failure ShareJob::HandOver()
{
    SharePool::Sleeper* sleeper = nullptr;
    Failure result;
    {
        std::unique_lock lock(pool.mutex);
        if (current && !current->Empty() && failure == Failure::None) {
            sleeper = pool.HandOver(lock, *this, current);
            current = nullptr;
        }
        result = failure;
    }
    // Signalled under the lock, the woken worker took the owner's processor
    // and then waited for the lock, which woke it a second time.
    if (sleeper)
        sleeper->wake.notify_one();
    return result;
}

bool ShareJob::Written()
{
    std::lock_guard lock(pool.mutex);
    return inFlight.empty();
}

ShareJob::Failure ShareJob::WaitWritten()
{
    std::unique_lock lock(pool.mutex);
    AwaitWritten(lock);
    return failure;
}

void ShareJob::AwaitWritten(std::unique_lock<std::mutex>& lock)
{
    awaited = true;
    pool.batchDone.wait(lock, [this] { return inFlight.empty(); });
    awaited = false;
}

void ShareJob::FinishDigests(wxString& hash, std::array<wxString, kShareStreamShares>& shareDigests)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    Sha0Final(digest, totalHash);
    hash = EncodeHex(kSha0DigestLength, digest);
    for (int i = 0; i < kShareStreamShares; ++i) {
        SHA1_Final(digest, &shareHashes[i]);
        shareDigests[i] = EncodeHex(SHA_DIGEST_LENGTH, digest);
    }
}

ShareJob::Failure ShareJob::WorkLane(int lane, const ShareBatch& batch)
{
    if (lane == 0) {
        Sha0Update(totalHash, batch.input.get(), batch.inputLength);
        return Failure::None;
    }
    const int share = lane - 1;
    const unsigned char* run = batch.shares[share].get();
    if (outputs[share]->Write(run, batch.shareLength).LastWrite() != batch.shareLength)
        return Failure::Writing;
    // OpenSSL's SHA-1 is legacy SSE code; this worker's last Reed-Solomon
    // coding left the vector state dirty.
    ClearUpperVectorHalves();
    SHA1_Update(&shareHashes[share], run, batch.shareLength);
    return Failure::None;
}

ShareBatch* ShareJob::BatchAt(std::uint64_t sequence) const
{
    if (inFlight.empty() || sequence >= nextSequence)
        return nullptr;
    return inFlight[sequence - inFlight.front()->sequence];
}
