// BatchesAhead: the results of a job's numbered batches, made on a thread
// of their own one batch ahead of the thread that takes them in order, so
// that reading what a batch needs (a reconciliation's file attributes)
// runs beside the decisions on the batch before it.
//
// A result is made into one of two slots: the batch taken last keeps its
// slot until the next Take. Without a thread (none could start) each batch
// is made by Take itself.
//
// Thread-safety: Take and the destructor are called by the owner only;
// make runs on the thread of its own, never two calls at once, and reads
// nothing the owner changes meanwhile. The destructor lets the batch in
// hand finish and joins the thread.
#pragma once

#include "runtime/log/log.h"
#include "runtime/threads/mutex.h"

#include <array>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

template <class Result>
class BatchesAhead {
public:
    using Make = std::function<void(std::size_t batch, Result& result)>;

    BatchesAhead(std::size_t batchCount, Make make) : batchCount(batchCount), make(std::move(make))
    {
        if (batchCount < 2)
            return;
        try {
            maker = std::thread(&BatchesAhead::MakeAll, this);
        } catch (const std::system_error& error) {
            // Slower but sound: each batch is made when it is taken.
            LogInfo("No thread to read batches ahead (%s)", error.what());
        }
    }
    ~BatchesAhead()
    {
        if (!maker.joinable())
            return;
        {
            MutexLock lock(mutex);
            abandoned = true;
        }
        changed.notify_all();
        maker.join();
    }
    BatchesAhead(const BatchesAhead&) = delete;
    BatchesAhead& operator=(const BatchesAhead&) = delete;

    // REQUIRES: batch is the one after the last taken, below batchCount.
    // Its result, valid until the next Take.
    Result& Take(std::size_t batch)
    {
        Result& result = slots[batch % slots.size()];
        if (!maker.joinable()) {
            make(batch, result);
            return result;
        }
        MutexLock lock(mutex);
        taken = batch + 1;
        changed.notify_all();
        changed.wait(lock, [this, batch]() REQUIRES(mutex) { return made > batch; });
        return result;
    }

private:
    void MakeAll()
    {
        for (std::size_t batch = 0; batch < batchCount; ++batch) {
            {
                MutexLock lock(mutex);
                // The slot is free once the batch two before is let go.
                changed.wait(lock, [this, batch]() REQUIRES(mutex) { return abandoned || batch <= taken; });
                if (abandoned)
                    return;
            }
            make(batch, slots[batch % slots.size()]);
            MutexLock lock(mutex);
            made = batch + 1;
            changed.notify_all();
        }
    }

    const std::size_t batchCount;
    const Make make;
    // Handed between the threads by made and taken.
    std::array<Result, 2> slots;
    Mutex mutex;
    std::condition_variable_any changed;
    std::size_t made GUARDED_BY(mutex) = 0;
    std::size_t taken GUARDED_BY(mutex) = 0;
    bool abandoned GUARDED_BY(mutex) = false;
    std::thread maker;
};
