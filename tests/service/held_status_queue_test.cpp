/*
 * Checks when progress events pushed into a HeldStatusQueue reach the StatusQueue behind it: at a
 * call of Forward, at a push that finds the oldest event aged, and at the end of the holder's
 * life.
 */
#include "service/streams/held_status_queue.h"
#include "tests/service/stream_helpers.h"

#include <gtest/gtest.h>

#include <chrono>

#include <wx/utils.h>

namespace {

// Takes everything out, so each check sees just what arrived since the one before.
std::vector<std::int64_t> Bytes(StatusQueue& queue)
{
    std::vector<std::int64_t> bytes;
    for (const ProgressEvent& event : DrainEvents(queue))
        bytes.push_back(event.bytes);
    return bytes;
}

TEST(HeldStatusQueue, EventsGoOnInOrderWhenForwardedWhenTheOldestAgedAndAtTheEnd)
{
    StatusQueue queue;
    {
        HeldStatusQueue held(&queue);
        const auto start = std::chrono::steady_clock::now();
        held.PushProgress(PipeMessageCode::SendProgress, 1, 0);
        held.PushProgress(PipeMessageCode::SendProgress, 2, 0);
        // Unless the machine held this thread up for the forwarding age.
        if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(40)) {
            EXPECT_TRUE(Bytes(queue).empty());
        }
        held.Forward();
        EXPECT_EQ(Bytes(queue), (std::vector<std::int64_t>{1, 2}));

        held.PushProgress(PipeMessageCode::SendProgress, 3, 0);
        // Ten milliseconds beyond the age make event 3 overdue, so the push of 4 must send both.
        wxMilliSleep(HeldStatusQueue::kForwardMilliseconds + 10);
        held.PushProgress(PipeMessageCode::SendProgress, 4, 0);
        EXPECT_EQ(Bytes(queue), (std::vector<std::int64_t>{3, 4}));
        // Too fresh to go on by age: leaving the scope sends it, and the queue, declared outside,
        // outlives the holder.
        held.PushProgress(PipeMessageCode::SendProgress, 5, 0);
    }
    EXPECT_EQ(Bytes(queue), std::vector<std::int64_t>{5});
}

} // namespace
