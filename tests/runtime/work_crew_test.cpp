// The work crew: every item of a job is done once, whichever thread takes
// it, and Run returns only after the last; jobs follow one another on the
// same helpers; a worker's number is never in two threads at once.
#include "runtime/threads/work_crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(WorkCrewTest, EveryItemOfEachJobIsDoneOnceBeforeRunReturns)
{
    WorkCrew crew(3);
    for (const std::size_t count : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(1000)}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> done(count);
        std::vector<std::atomic<int>> inWorker(crew.WorkerCount());
        std::atomic<bool> shared = false;
        std::atomic<bool> outOfRange = false;
        crew.Run(count, [&](std::size_t index, std::size_t worker) {
            if (worker >= inWorker.size()) {
                outOfRange = true;
                return;
            }
            if (inWorker[worker].fetch_add(1) != 0)
                shared = true;
            done[index].fetch_add(1);
            inWorker[worker].fetch_sub(1);
        });
        EXPECT_FALSE(outOfRange);
        EXPECT_FALSE(shared);
        for (std::size_t index = 0; index < count; ++index)
            ASSERT_EQ(done[index].load(), 1) << index;
    }
}

TEST(WorkCrewTest, AJobOfOneItemRunsOnTheCaller)
{
    WorkCrew crew(2);
    std::thread::id ranOn;
    std::size_t worker = 1;
    crew.Run(1, [&](std::size_t, std::size_t number) {
        ranOn = std::this_thread::get_id();
        worker = number;
    });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(worker, 0u);
}

} // namespace
