// SharePool: the worker threads and batches that the share streams of one
// preparation thread share for as long as that thread lives, so that a
// file costs neither a thread nor buffers of its own, and one file's shares
// are coded and written while the next file is read.
//
// Each stream's input travels in batches of up to 128 blocks
// (share_batch.h), each the work of a ShareJob. A handed-over batch is
// encoded first (the cipher run enciphered, every block cut into twelve
// shares) by any worker, batches of one job in any order: Blowfish, the
// costliest step, so runs on every core. Then it passes thirteen lanes:
// lane 0 adds the input to the job's SHA-0, lane 1 + i writes share run i
// to output i and adds it to share digest i. Each lane takes a job's
// batches strictly in order, so the bytes of every share file and digest
// are exactly those of one block after the other; the SHA-0 of a job is
// the one serial stage, and different lanes and jobs run at once. A batch
// returns to the pool once all thirteen lanes are past it. The lanes of a
// small batch are run by the worker that encoded it, in one pass, since
// handing them on would cost more than the work.
//
// Workers sleep each on a wake-up of its own and are woken one at a time,
// the one that went to sleep last first. A small batch (the whole of a small
// file, quicker to code than a wake-up) wakes one only while more work waits
// than workers are awake, so that a run of small files keeps a few workers
// busy rather than costing the owner a wake-up, and often its processor,
// per file; other work wakes one whenever one sleeps.
//
// Memory stays flat: at most BatchLimit() batches are handed over at a
// time, whatever the sizes of the files; a stream that wants one more
// waits until one returns. The stream being filled holds one batch beyond
// that. Without a worker (none could start) the owner does all the work
// at hand-over.
//
// A failure (library, share write) is the job's: its later batches pass
// the lanes without work and every later call answers it.
//
// The pool also keeps the share files that its streams' records let go
// (share_file_spares.h), for the next files' shares, and closes them when
// it ends.
//
// Thread-safety: the pool and each job are used by one owner thread (the
// preparation thread); the workers touch a job's outputs and digests only
// while its batches are handed over. The pool outlives its jobs; the spares
// are shared with the records, which may outlive it.
#pragma once

#include "platform/reed_solomon/reed_solomon.h"
#include "runtime/crypto/sha0.h"
#include "service/streams/share_batch.h"
#include "service/streams/share_file_spares.h"

#include <openssl/sha.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class SharePool {
public:
    // One worker per processor the machine reports, at least one.
    static unsigned MachineWorkers();

    // The context is borrowed and only read. Workers that cannot start are
    // logged and done without.
    explicit SharePool(const rs_context* context, unsigned workerCount = MachineWorkers());
    // REQUIRES: every job of the pool is gone.
    ~SharePool();
    SharePool(const SharePool&) = delete;
    SharePool& operator=(const SharePool&) = delete;

    const rs_context* Context() const { return context; }
    std::size_t Workers() const { return workers.size(); }
    // Batches handed over at most at a time: two per worker, so that each
    // has the next at hand, and two for the owner.
    std::size_t BatchLimit() const { return batchLimit; }
    static std::size_t BatchLimitFor(std::size_t workerCount) { return 2 * workerCount + 2; }
    const std::shared_ptr<ShareFileSpares>& Spares() const { return spares; }

private:
    friend class ShareJob;
    static constexpr int kLanes = 1 + kShareStreamShares;
    // Batches up to this much input have their lanes run by their encoder.
    static constexpr std::size_t kInlineLaneBytes = 64 * 1024;

    // A sleeping worker's wake-up; woken is guarded by mutex.
    struct Sleeper {
        std::condition_variable wake;
        bool woken = false;
    };

    // REQUIRES (all below): mutex held through `lock`.
    ShareBatch* TakeBatch(std::unique_lock<std::mutex>& lock);
    void PutBack(ShareBatch* batch);
    // The worker to wake for the work queued, to be notified once the lock
    // is let go; null when none is.
    Sleeper* HandOver(std::unique_lock<std::mutex>& lock, ShareJob& job, ShareBatch* batch);
    // Takes a sleeping worker off the idle list, marked woken; for small
    // work only while more work waits than workers are awake. Null when
    // none is taken.
    Sleeper* TakeSleeper(bool smallWork);
    void Encode(std::unique_lock<std::mutex>& lock, ShareBatch& batch, bool inlineLanes);
    // Works through the job's batches on the claimed lanes, which stand at
    // the same batch, while they are encoded: one pass of the lock a batch
    // for all of them.
    void RunLanes(std::unique_lock<std::mutex>& lock, ShareJob& job, const int* lanes, int count);
    void Run(Sleeper& sleeper);

    const rs_context* const context;
    std::size_t batchLimit = 0;
    const std::shared_ptr<ShareFileSpares> spares = std::make_shared<ShareFileSpares>();

    std::mutex mutex;
    std::condition_variable batchDone; // a batch returned: for owners
    std::unique_ptr<Sleeper[]> sleepers; // one per worker
    // Guarded by mutex:
    std::deque<ShareBatch*> toEncode;
    std::deque<std::pair<ShareJob*, int>> readyLanes;
    std::vector<std::unique_ptr<ShareBatch>> batches; // every batch made
    std::vector<ShareBatch*> spare;
    std::size_t handedOver = 0;
    int batchWaiters = 0;          // owners waiting in TakeBatch
    std::vector<Sleeper*> idle;    // workers asleep and not woken, the last to sleep last
    bool stopping = false;

    std::vector<std::thread> workers;
};

// The work of one share stream in its pool: its outputs, its digests and
// the batches it handed over.
class ShareJob {
public:
    enum class Failure { None, Encoding, Writing };

    // REQUIRES: kShareStreamShares outputs.
    ShareJob(SharePool& pool, std::vector<std::unique_ptr<wxOutputStream>> outputs);
    // Drops what is not written yet and waits until no worker holds the job.
    ~ShareJob();
    ShareJob(const ShareJob&) = delete;
    ShareJob& operator=(const ShareJob&) = delete;

    // The batch being filled; waits while the pool's batches are all out.
    ShareBatch& Current();
    // Hands the batch being filled over, if it holds anything; answers the
    // first failure so far.
    Failure HandOver();
    // Whether every batch handed over is written, without waiting.
    bool Written();
    // Waits until every batch handed over is written; answers the first
    // failure so far.
    Failure WaitWritten();
    // The content hash and the share digests as lower-case hex.
    // REQUIRES: WaitWritten answered Failure::None; once only.
    void FinishDigests(wxString& hash, std::array<wxString, kShareStreamShares>& shareDigests);

private:
    friend class SharePool;
    struct Lane {
        std::uint64_t next = 0; // sequence of the next batch to work on
        bool busy = false;      // a worker runs the lane
    };

    // REQUIRES: the pool's mutex held through `lock`.
    void AwaitWritten(std::unique_lock<std::mutex>& lock);
    // One lane's work on one batch, outside the pool's lock.
    Failure WorkLane(int lane, const ShareBatch& batch);
    // REQUIRES: the pool's mutex held. Null when the batch is not handed
    // over yet.
    ShareBatch* BatchAt(std::uint64_t sequence) const;

    SharePool& pool;
    std::vector<std::unique_ptr<wxOutputStream>> outputs;
    Sha0Context totalHash{};
    std::array<SHA_CTX, kShareStreamShares> shareHashes{};
    ShareBatch* current = nullptr; // the owner's

    // Guarded by the pool's mutex:
    std::deque<ShareBatch*> inFlight; // handed over and not returned, in order
    std::uint64_t nextSequence = 0;
    std::array<Lane, SharePool::kLanes> lanes{};
    Failure failure = Failure::None;
    bool dropped = false;
    bool awaited = false; // an owner waits until every batch is written
};
