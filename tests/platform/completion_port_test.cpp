/*
 * Tests a completion port that receives packets in two ways: by a direct post, and from a wait
 * that QueueWaitCompletion ties to an event. Each fixture test gets a new port and makes its
 * events through NewEvent, which records them so that TearDown can close them. Dequeue takes one
 * packet with its error, and NothingQueued polls for an empty port. The last test needs no port
 * and pins down which events CreateEventW refuses to make.
 */
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/io/completion_port.h"
#include "platform/io/event.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Dequeued {
    BOOL result = FALSE;
    DWORD error = ERROR_SUCCESS;
    DWORD bytes = 0;
    std::uintptr_t key = 0;
    OVERLAPPED* overlapped = nullptr;
};

Dequeued Dequeue(HANDLE port, DWORD milliseconds)
{
    Dequeued packet;
    SetLastError(ERROR_SUCCESS);
    packet.result = GetQueuedCompletionStatus(port, &packet.bytes, &packet.key, &packet.overlapped, milliseconds);
    // The last error has a meaning only after a failure, so a success reports ERROR_SUCCESS
    // whatever the call left behind.
    packet.error = packet.result ? ERROR_SUCCESS : GetLastError();
    return packet;
}

// True when nothing is queued and nothing that is ready would post.
bool NothingQueued(HANDLE port)
{
    const Dequeued packet = Dequeue(port, 0);
    // A failed result with an overlapped pointer would be a packet of its own, so empty means no
    // pointer and a timeout. If a packet is there, this check consumes it.
    return !packet.result && !packet.overlapped && packet.error == WAIT_TIMEOUT;
}

class CompletionPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(port, nullptr); }
    void TearDown() override
    {
        for (HANDLE event : events)
            CloseHandle(event);
        CloseHandle(port);
    }

    HANDLE NewEvent(bool signalled = false)
    {
        // TRUE asks for manual reset: the event stays set after a wait has seen it, which the
        // one-shot check relies on.
        HANDLE event = CreateEventW(nullptr, TRUE, signalled, nullptr);
        EXPECT_NE(event, nullptr);
        events.push_back(event);
        return event;
    }

    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    std::vector<HANDLE> events;
};

TEST_F(CompletionPortTest, PostedPacketsComeOutInOrderThenTheWaitTimesOut)
{
    OVERLAPPED records[3] = {};
    for (DWORD i = 0; i < 3; ++i)
        ASSERT_TRUE(PostQueuedCompletionStatus(port, 10 + i, 100 + i, &records[i]));
    for (DWORD i = 0; i < 3; ++i) {
        const Dequeued packet = Dequeue(port, INFINITE);
        EXPECT_TRUE(packet.result);
        EXPECT_EQ(packet.bytes, 10 + i);
        EXPECT_EQ(packet.key, 100 + i);
        EXPECT_EQ(packet.overlapped, &records[i]);
    }
    const Dequeued none = Dequeue(port, 20);
    EXPECT_FALSE(none.result);
    EXPECT_EQ(none.overlapped, nullptr);
    EXPECT_EQ(none.error, WAIT_TIMEOUT);
}

TEST_F(CompletionPortTest, AWaitFiresOnceAndLeavesTheOthersWaiting)
{
    HANDLE waited[3] = {NewEvent(), NewEvent(), NewEvent()};
    // The index travels as the byte count and 7 as the key, so the bytes of a packet tell which
    // event fired.
    for (DWORD i = 0; i < 3; ++i)
        ASSERT_TRUE(QueueWaitCompletion(port, waited[i], i, 7, nullptr));
    EXPECT_TRUE(NothingQueued(port));

    ASSERT_TRUE(SetEvent(waited[1]));
    Dequeued packet = Dequeue(port, INFINITE);
    EXPECT_TRUE(packet.result);
    EXPECT_EQ(packet.key, 7u);
    EXPECT_EQ(packet.bytes, 1u);
    // One-shot: the event stays set, yet the wait does not fire again.
    EXPECT_TRUE(NothingQueued(port));

    ASSERT_TRUE(SetEvent(waited[2]));
    packet = Dequeue(port, INFINITE);
    EXPECT_EQ(packet.bytes, 2u);
    EXPECT_TRUE(NothingQueued(port));
}

TEST_F(CompletionPortTest, AWaitSeesTheEventsStateWhenItIsQueued)
{
    HANDLE set = NewEvent(true);
    HANDLE reset = NewEvent(true);
    // Made set but reset before the wait is queued: only the state at queueing may count.
    ASSERT_TRUE(ResetEvent(reset));
    ASSERT_TRUE(QueueWaitCompletion(port, set, 1, 0, nullptr));
    ASSERT_TRUE(QueueWaitCompletion(port, reset, 2, 0, nullptr));
    EXPECT_EQ(Dequeue(port, INFINITE).bytes, 1u);
    EXPECT_TRUE(NothingQueued(port));
}

TEST_F(CompletionPortTest, CancelledWaitsNeverFire)
{
    HANDLE event = NewEvent();
    ASSERT_TRUE(QueueWaitCompletion(port, event, 1, 0, nullptr));
    ASSERT_TRUE(CancelWaitCompletions(port));
    // Set only after the cancel, so a wait that had survived it would post a packet here.
    ASSERT_TRUE(SetEvent(event));
    EXPECT_TRUE(NothingQueued(port));
}

TEST(Event, OnlyUnnamedManualResetEventsExist)
{
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, L"named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
