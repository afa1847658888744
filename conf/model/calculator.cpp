/*
 * Runs one worker that turns queued selection changes into changes of the totals. AddOperation
 * copies a change into the queue and wakes the worker; Entry takes one operation, merges it into
 * the active list and steps the front one until Step reports it done. The queue lock and the list
 * lock are never held together, so callers can queue without waiting for a step.
 */
#include "conf/model/calculator.h"

#include "runtime/log/log.h"

#include <chrono>

namespace {

constexpr int StepBudget = 65;
constexpr int StepsPerCycle = 2;
constexpr std::chrono::milliseconds IdleWait(200);

} // namespace

Calculator::Calculator(ChurnOwner& owner, StatCache& cache) : cache(cache), owner(owner)
{
    if (CreateThread(wxTHREAD_JOINABLE) != wxTHREAD_NO_ERROR || GetThread()->Run() != wxTHREAD_NO_ERROR)
        LogError("Unable to start the size estimate.");
}

Calculator::~Calculator()
{
    {
        MutexLock guard(queueLock);
        // Set without the lock, it could fall between the worker's test and its sleep; the
        // notification would be lost and the stop would wait out the 200 ms.
        stopping = true;
    }
    queueChanged.notify_all();
    StopThread();
}

void Calculator::AddOperation(const ChurnOperation& operation)
{
    {
        MutexLock guard(queueLock);
        queue.push_back(operation.Copy());
    }
    queueChanged.notify_all();
}

bool Calculator::IsIdle() const
{
    {
        MutexLock guard(queueLock);
        if (!queue.empty() || taking)
            return false;
    }
    MutexLock guard(listLock);
    return activeList.empty() && !taking;
}

bool Calculator::IsStopping()
{
    return stopping || GetThread()->TestDestroy();
}

wxThread::ExitCode Calculator::Entry()
{
    while (!IsStopping()) {
        std::unique_ptr<ChurnOperation> taken;
        {
            MutexLock queueGuard(queueLock);
            if (!queue.empty()) {
                taken = std::move(queue.front());
                queue.pop_front();
                taking = true;
            }
        }
        bool idle = false;
        {
            MutexLock listGuard(listLock);
            if (taken)
                MergeOperation(std::move(taken));
            // Cleared only after the merge, with the list lock still held, so that IsIdle sees
            // either the mark or the entry in the list.
            taking = false;
            idle = activeList.empty();
            for (int step = 0; step < StepsPerCycle && !activeList.empty() && !IsStopping(); ++step) {
                if (activeList.front()->Step(cache, *this, StepBudget, owner))
                    activeList.pop_front();
                cache.LetWaitersIn();
            }
        }
        if (idle) {
            MutexLock queueGuard(queueLock);
            queueChanged.wait_for(queueGuard, IdleWait, [this]() REQUIRES(queueLock) { return !queue.empty() || stopping; });
        }
    }
    return nullptr;
}

void Calculator::MergeOperation(std::unique_ptr<ChurnOperation> operation)
{
    ChurnOperation& added = *operation;
    if (activeList.empty()) {
        activeList.push_back(std::move(operation));
        return;
    }
    // The front operation may be half way through; the others have not
    // started, so one that the new operation repeats or covers goes.
    for (auto entry = std::next(activeList.begin()); entry != activeList.end();) {
        const bool redundant = added.Contains(**entry) || added.IsSameAs(**entry);
        entry = redundant ? activeList.erase(entry) : std::next(entry);
    }
    bool handled = false;
    bool stays = false;
    for (const std::unique_ptr<ChurnOperation>& entry : activeList) {
        if (entry->Mode() != ChurnAdd)
            continue;
        // Only the front entry can equal the new operation or lie below it, since the others were
        // erased above. Subtracting C:\a while it is being added cancels that walk, which then
        // uncounts what was added, and the new operation is dropped.
        if (entry->IsSameAs(added)) {
            if (added.Mode() == ChurnSubtract) {
                entry->Cancel();
            } else {
                entry->ClearExclusions();
                entry->Restart();
            }
            handled = true;
        } else if (entry->Contains(added)) {
            // The walk prunes only what it counted itself; files there that
            // an ended or other walk counted are left to the subtraction,
            // which goes through the cache.
            if (added.Mode() == ChurnSubtract && added.Kind() != ChurnFileKind)
                entry->Exclude(added);
            // A wider entry does not replace the new operation: with C:\a being added, subtracting
            // C:\a\x excludes it from that walk and still runs later as an operation of its own.
            stays = true;
        } else if (added.Contains(*entry)) {
            entry->ClearExclusions();
            // Adding C:\a while C:\a\x is walked widens that walk to C:\a; files already counted
            // keep their StatCounted bit and are not counted again.
            entry->TakeOver(added);
            handled = true;
        }
    }
    if (stays || !handled)
        activeList.push_back(std::move(operation));
}
