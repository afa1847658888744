// The size estimate of the selection: how many files the selection holds
// and their bytes, kept up to date in the background while the user
// selects. Every change of the selection model (selected_files.h) is
// queued here as a ChurnOperation (churn_operation.h); the worker thread
// takes one operation at a time from the queue, merges it into its active
// list (so that selecting and deselecting a folder, or a folder and then
// its parent, never walks the disk twice), and works the front operation
// two steps of 65 entries a cycle, so that new operations are merged at
// least every two steps and the totals move steadily. With nothing to do
// it waits up to 200 ms for an operation.
//
// The model owns the calculator: made in the model's constructor (the
// worker starts at once), deleted in its destructor (the worker is stopped
// and joined first).
//
// Thread-safety: AddOperation, GetTotals, AddTotals and IsIdle are safe
// from any thread. Locks, in the order a thread may hold them: the
// active-list lock, the StatCache lock, the model's model and tree locks,
// the totals lock. The queue lock is held for a push or a pop only, with
// no other lock taken meanwhile, so anyone may queue while holding the
// others. An operation on its way from the queue to the active list is
// marked (taking), so that IsIdle (queue lock, released, then active-list
// lock) never misses it between the two.
#pragma once

#include "conf/model/churn_context.h"
#include "conf/model/churn_operation.h"
#include "runtime/threads/joinable_thread_helper.h"
#include "runtime/threads/mutex.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>

class StatCache;

// GetTotals and AddTotals come from EstimateTotals (churn_context.h).
class Calculator : public JoinableThreadHelper, public EstimateTotals {
public:
    // Starts the worker.
    Calculator(ChurnOwner& owner, StatCache& cache);
    // Stops the worker and waits for it.
    ~Calculator() override;
    Calculator(const Calculator&) = delete;
    Calculator& operator=(const Calculator&) = delete;

    // Queues a copy of operation (a ChurnFile with its path and mode only).
    void AddOperation(const ChurnOperation& operation) EXCLUDES(queueLock);

    // Nothing queued and nothing being worked.
    bool IsIdle() const EXCLUDES(queueLock, listLock);

protected:
    wxThread::ExitCode Entry() override;

private:
    void MergeOperation(std::unique_ptr<ChurnOperation> operation) REQUIRES(listLock);
    // The worker was asked to stop.
    bool IsStopping();

    StatCache& cache;
    ChurnOwner& owner;

    mutable Mutex queueLock;
    std::condition_variable_any queueChanged;
    std::deque<std::unique_ptr<ChurnOperation>> queue GUARDED_BY(queueLock);
    // Set under queueLock, so that the worker's wait for the queue sees it;
    // read anywhere.
    std::atomic<bool> stopping = false;
    // Set under queueLock when the worker takes an operation, cleared under
    // listLock once it is merged.
    std::atomic<bool> taking = false;

    mutable Mutex listLock;
    // The worker's.
    std::list<std::unique_ptr<ChurnOperation>> activeList GUARDED_BY(listLock);
};
