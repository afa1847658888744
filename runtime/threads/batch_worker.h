// BatchWorker: the hand-over of fixed buffers between a stream's caller and
// a thread that works on them in order, so that slow work (coding, hashing,
// writing) runs beside the caller's reading and enciphering instead of
// after it. The block-signature hasher, the sender, the restores and the
// scan's writes of what it found use it.
//
// At most `batchCount` batches exist (one being filled, the others queued
// or being worked on); a caller that runs ahead waits for one to come back.
// The thread starts with the first batch handed over that allows it, so a
// stream that never gets that far costs no thread: its batches are worked
// on by the caller at hand-over. What the work touches passes to the thread
// while batches are queued: the owner uses it again only when the thread
// is not running or after WaitDone.
//
// The work answers a Failure, Failure{} meaning none. The first failure is
// kept and answered by every later HandOver and WaitDone; the batches after
// it are cleared without being worked on. Batches are cleared after work.
//
// Thread-safety: every member is called by the owning thread only; Stop
// (or the destructor) joins the thread.
#pragma once

#include "runtime/log/log.h"

#include <wx/thread.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Batch: default-constructible, with Empty() and Clear().
template <class Batch, class Failure>
class BatchWorker {
public:
    using Work = std::function<Failure(Batch&)>;

    // `name` labels the log line of a thread that could not start.
    BatchWorker(std::size_t batchCount, Work work, const char* name)
        : batchCount(batchCount), work(std::move(work)), name(name)
    {
    }
    // What was handed over is worked on first.
    ~BatchWorker() { Stop(); }
    BatchWorker(const BatchWorker&) = delete;
    BatchWorker& operator=(const BatchWorker&) = delete;

    // The batch being filled; waits for one to come back when all are out.
    Batch& Current()
    {
        if (current)
            return *current;
        std::unique_lock lock(mutex);
        if (spare.empty() && batches.size() < batchCount) {
            batches.push_back(std::make_unique<Batch>());
            current = batches.back().get();
            return *current;
        }
        returned.wait(lock, [this] { return !spare.empty(); });
        current = spare.back();
        spare.pop_back();
        return *current;
    }

    // True while the thread runs.
    bool Threaded() const { return worker.joinable(); }

    // Hands the current batch over: to the thread when it runs or may be
    // started, else it is worked on here and now. Answers the first failure
    // so far.
    Failure HandOver(bool mayStartThread)
    {
        if (!current || current->Empty()) {
            std::lock_guard lock(mutex);
            return failure;
        }
        if (!worker.joinable() && mayStartThread) {
            try {
                worker = std::thread(&BatchWorker::Run, this);
            } catch (const std::system_error& error) {
                // Slower but sound: every batch is worked on by the caller.
                LogInfo("%s: no worker thread (%s)", name, error.what());
            }
        }
        std::lock_guard lock(mutex);
        if (!worker.joinable()) {
            if (failure == Failure{})
                failure = work(*current);
            current->Clear();
            return failure;
        }
        queue.push_back(current);
        current = nullptr;
        queued.notify_one();
        return failure;
    }

    // Waits until everything handed over is worked on; answers the first
    // failure so far.
    Failure WaitDone()
    {
        std::unique_lock lock(mutex);
        returned.wait(lock, [this] { return queue.empty(); });
        return failure;
    }

    // Ends the thread after the batches handed over.
    void Stop()
    {
        if (!worker.joinable())
            return;
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        queued.notify_one();
        worker.join();
    }

private:
    void Run()
    {
        wxThread::SetNameForCurrent(name);
        std::unique_lock lock(mutex);
        for (;;) {
            queued.wait(lock, [this] { return !queue.empty() || stopping; });
            if (queue.empty())
                return;
            Batch* batch = queue.front();
            // Nothing after a failure is worth working on.
            if (failure == Failure{}) {
                lock.unlock();
                const Failure result = work(*batch);
                lock.lock();
                failure = result;
            }
            batch->Clear();
            queue.pop_front();
            spare.push_back(batch);
            returned.notify_all();
        }
    }

    const std::size_t batchCount;
    const Work work;
    const char* const name;

    std::vector<std::unique_ptr<Batch>> batches;
    Batch* current = nullptr;

    std::mutex mutex;
    std::condition_variable queued;   // batch queued or stop asked: for the thread
    std::condition_variable returned; // batch done: for the owner
    // Guarded by mutex: handed over and not yet done (front: in work).
    std::deque<Batch*> queue;
    std::vector<Batch*> spare;        // guarded by mutex
    Failure failure{};                // guarded by mutex
    bool stopping = false;            // guarded by mutex
    std::thread worker;
};
