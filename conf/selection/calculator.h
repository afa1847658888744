// The selection model's size estimate: the number of selected files and the
// total of their bytes, kept under a lock for the windows that show them.
// The estimate's worker and its queue of operations come with the
// selection pages; until then the totals stay 0 and the estimate is idle.
//
// Thread-safety: every member is safe from any thread.
#pragma once

#include <cstdint>
#include <mutex>

class Calculator {
public:
    struct Totals {
        std::int64_t files = 0;
        std::int64_t bytes = 0;
    };

    Totals GetTotals() const;
    // Counts files more selected files of bytes in all.
    void AddTotals(std::int64_t files, std::int64_t bytes);
    // No operation queued or running.
    bool IsIdle() const { return true; }
    // Asks the worker to stop and waits for it.
    void StopWorker() {}

private:
    mutable std::mutex lock;
    Totals totals; // guarded by lock
};
