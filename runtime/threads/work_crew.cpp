/*
 * Hands out a job's indices from one counter under the mutex, which WorkItems releases only around
 * each call of work. Run publishes the job, takes items as worker 0 and waits for the helpers,
 * which sleep in Help between jobs.
 */
#include "runtime/threads/work_crew.h"

#include "runtime/log/log.h"

#include <system_error>

WorkCrew::~WorkCrew()
{
    {
        MutexLock lock(mutex);
        ending = true;
    }
    changed.notify_all();
    for (std::thread& helper : helpers)
        helper.join();
}

void WorkCrew::Run(std::size_t items, const std::function<void(std::size_t, std::size_t)>& work)
{
    if (items > 1 && helpers.empty()) {
        for (std::size_t index = 0; index < helperCount; ++index) {
            try {
                helpers.emplace_back(&WorkCrew::Help, this, index + 1);
            } catch (const std::system_error& error) {
                LogInfo("Work crew: %d helpers only (%s)", int(helpers.size()), error.what());
                break;
            }
        }
    }
    MutexLock lock(mutex);
    job = &work;
    count = items;
    next = 0;
    changed.notify_all();
    WorkItems(0);
    // No index is left to take here, but helpers may still be inside work, which job only points
    // to.
    changed.wait(lock, [this]() REQUIRES(mutex) { return working == 0; });
    job = nullptr;
}

void WorkCrew::WorkItems(std::size_t worker)
{
    while (job && next < count) {
        const std::size_t index = next++;
        const std::function<void(std::size_t, std::size_t)>& work = *job;
        // Counted before the lock is released, so Run cannot see zero while this call is running.
        ++working;
        mutex.unlock();
        work(index, worker);
        mutex.lock();
        if (--working == 0 && next == count)
            changed.notify_all();
    }
}

void WorkCrew::Help(std::size_t worker)
{
    MutexLock lock(mutex);
    for (;;) {
        changed.wait(lock, [this]() REQUIRES(mutex) { return ending || (job && next < count); });
        if (ending)
            return;
        WorkItems(worker);
    }
}
