// Batches made ahead: each is made once, in order, on a thread of its own,
// the next one while the last taken is still in use and never into it; a
// taker that stops early ends the thread; a single batch is made by the
// taker.
#include "runtime/threads/batches_ahead.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Made {
    std::size_t batch = 0;
    std::thread::id by;
};

TEST(BatchesAheadTest, TheNextBatchIsMadeWhileTheLastTakenIsInUse)
{
    constexpr std::size_t kBatches = 50;
    std::vector<std::atomic<int>> makes(kBatches);
    BatchesAhead<Made> ahead(kBatches, [&](std::size_t batch, Made& made) {
        made = Made{batch, std::this_thread::get_id()};
        makes[batch].fetch_add(1);
    });
    for (std::size_t batch = 0; batch < kBatches; ++batch) {
        const Made& taken = ahead.Take(batch);
        ASSERT_EQ(taken.batch, batch);
        EXPECT_NE(taken.by, std::this_thread::get_id());
        if (batch + 1 < kBatches) {
            ASSERT_TRUE(WaitUntil([&] { return makes[batch + 1].load() == 1; })) << batch;
        }
        // The maker went on without touching what is in hand.
        EXPECT_EQ(taken.batch, batch);
    }
    for (std::size_t batch = 0; batch < kBatches; ++batch)
        EXPECT_EQ(makes[batch].load(), 1) << batch;
}

TEST(BatchesAheadTest, ATakerThatStopsEarlyEndsTheMaker)
{
    std::atomic<std::size_t> made = 0;
    {
        BatchesAhead<std::size_t> ahead(1000, [&](std::size_t batch, std::size_t& result) {
            result = batch;
            ++made;
        });
        EXPECT_EQ(ahead.Take(0), 0u);
        EXPECT_EQ(ahead.Take(1), 1u);
    }
    EXPECT_LE(made.load(), 3u);
}

TEST(BatchesAheadTest, ASingleBatchIsMadeByTheTaker)
{
    std::thread::id maker;
    BatchesAhead<int> ahead(1, [&](std::size_t, int& result) {
        maker = std::this_thread::get_id();
        result = 7;
    });
    EXPECT_EQ(ahead.Take(0), 7);
    EXPECT_EQ(maker, std::this_thread::get_id());
}

} // namespace
