// The work crew: every item of a job is done once, whichever thread takes
// it, and Run returns only after the last; jobs follow one another on the
// same helpers.
#include "service/streams/work_crew.h"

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
        crew.Run(count, [&done](std::size_t index) { done[index].fetch_add(1); });
        for (std::size_t index = 0; index < count; ++index)
            ASSERT_EQ(done[index].load(), 1) << index;
    }
}

TEST(WorkCrewTest, AJobOfOneItemRunsOnTheCaller)
{
    WorkCrew crew(2);
    std::thread::id ranOn;
    crew.Run(1, [&ranOn](std::size_t) { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

} // namespace
