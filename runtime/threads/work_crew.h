// WorkCrew: a few helper threads that share out the items of one job at a
// time with the thread that runs it, for work that is independent per
// item: the restore session's deciphering, hashing and writing of the
// files it holds, and the scans' listing of the folders of one level. Run
// returns only when every item is done, so its caller then reads the
// results in the items' order.
//
// Each item is taken under the lock by whichever thread is free; a job of
// one item runs on the caller alone. The helpers start with the first job
// of more than one item, so a crew that never gets one costs no thread;
// they wait for the next job between jobs and end with the crew. A helper
// that cannot be started leaves its share to the others.
//
// Thread-safety: Run is called by one thread at a time (the owner);
// the destructor joins the helpers.
#pragma once

#include "runtime/threads/mutex.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class WorkCrew {
public:
    explicit WorkCrew(std::size_t helperCount) : helperCount(helperCount) {}
    ~WorkCrew();
    WorkCrew(const WorkCrew&) = delete;
    WorkCrew& operator=(const WorkCrew&) = delete;

    // Calls work(index, worker) once for each index below count, on this
    // thread (worker 0) and the helpers (1 to the helper count), so that a
    // worker's number may name state that only its thread uses meanwhile;
    // returns when all calls have returned.
    void Run(std::size_t count, const std::function<void(std::size_t, std::size_t)>& work) EXCLUDES(mutex);
    std::size_t WorkerCount() const { return helperCount + 1; }

private:
    // Works items of the current job until none is left to take.
    void WorkItems(std::size_t worker) REQUIRES(mutex);
    void Help(std::size_t worker) EXCLUDES(mutex);

    const std::size_t helperCount;
    std::vector<std::thread> helpers;
    Mutex mutex;
    // A new job, an item done, or the end.
    std::condition_variable_any changed;
    const std::function<void(std::size_t, std::size_t)>* job GUARDED_BY(mutex) = nullptr;
    std::size_t count GUARDED_BY(mutex) = 0;
    std::size_t next GUARDED_BY(mutex) = 0;
    std::size_t working GUARDED_BY(mutex) = 0;
    bool ending GUARDED_BY(mutex) = false;
};
