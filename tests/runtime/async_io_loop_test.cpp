/*
 * Tests the order, thread and cancelling rules of AsyncIOLoop, and the 64-bit tick that is built
 * from 32-bit readings. Callbacks write numbers into a Journal, and the test thread waits there
 * until enough have arrived, then compares the whole sequence, so a missing, extra or misplaced
 * callback shows. The fixture runs the loop on a thread of its own; the tests of quitting and of
 * the tick wrap make their own loop, because they need control over when it starts or which clock
 * it reads.
 */
#include "runtime/pipe/async_io_loop.h"
#include "runtime/pipe/tick_count64.h"

#include "platform/files/files.h"
#include "platform/io/event.h"
#include "platform/system/tick_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the loop's callbacks did, in order, and on which thread.
class Journal {
public:
    void Add(int entry)
    {
        // Entry and thread id are added under one lock, so the same index in both vectors belongs
        // to the same callback.
        std::lock_guard lock(mutex);
        entries.push_back(entry);
        threads.push_back(std::this_thread::get_id());
        changed.notify_all();
    }

    // Waits until count entries are there and returns them.
    std::vector<int> WaitFor(size_t count)
    {
        // Has no time limit. The result may hold more than count entries, which lets a comparison
        // catch callbacks that should not have run.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entries.size() >= count; });
        return entries;
    }

    std::vector<std::thread::id> Threads()
    {
        std::lock_guard lock(mutex);
        return threads;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> entries;
    std::vector<std::thread::id> threads;
};

// The context of a callback that writes its number into the journal.
struct Entry {
    Journal* journal;
    int number;
};

// The loop gets only a raw pointer, so an Entry and its journal must outlive the callback.
void Note(void* context)
{
    const auto* entry = static_cast<Entry*>(context);
    entry->journal->Add(entry->number);
}

class AsyncIOLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The port must exist before the thread enters Run.
        ASSERT_TRUE(loop.CreatePort());
        runner = std::thread([this] { loop.Run(); });
    }

    void TearDown() override
    {
        // Quit has to come first, or the join would wait for a loop that never ends.
        loop.Quit();
        runner.join();
    }

    // Runs work on the loop thread, where no timer or completion can come
    // between its steps, and waits until it is done.
    void OnLoop(std::function<void()> work)
    {
        // The work is kept in a member because Defer is given a plain function and a context
        // pointer, and a lambda with captures does not convert to one. onLoopDone is never
        // emptied, so a second call in the same test would not wait: use this once per test.
        onLoop = std::move(work);
        loop.Defer(this, [](void* self) {
            auto* test = static_cast<AsyncIOLoopTest*>(self);
            test->onLoop();
            test->onLoopDone.Add(0);
        });
        onLoopDone.WaitFor(1);
    }

    AsyncIOLoop loop;
    std::thread runner;
    Journal journal;
    std::function<void()> onLoop;
    Journal onLoopDone;
};

TEST_F(AsyncIOLoopTest, DeferredCallsRunInOrderOnTheLoopThread)
{
    Entry entries[5];
    for (int i = 0; i < 5; ++i) {
        entries[i] = Entry{&journal, i};
        loop.Defer(&entries[i], Note);
    }
    EXPECT_EQ(journal.WaitFor(5), (std::vector<int>{0, 1, 2, 3, 4}));
    for (const std::thread::id thread : journal.Threads())
        EXPECT_EQ(thread, runner.get_id());
}

TEST_F(AsyncIOLoopTest, TheTwentyFirstCallOfACallbackRunsAfterItReturns)
{
    Entry entries[22];
    for (int i = 0; i < 22; ++i)
        entries[i] = Entry{&journal, i};
    // Calls 1 to 20 are expected to run at once, nested in this callback and so before its own
    // entry 0. The 21st is put off until the callback has returned, which gives 1 to 20, then 0,
    // then 21.
    OnLoop([&] {
        for (int i = 1; i <= 21; ++i)
            loop.Call(&entries[i], Note);
        Note(&entries[0]);
    });
    std::vector<int> expected;
    for (int i = 1; i <= 20; ++i)
        expected.push_back(i);
    expected.push_back(0);
    expected.push_back(21);
    EXPECT_EQ(journal.WaitFor(22), expected);
}

TEST_F(AsyncIOLoopTest, TimersFireInTheOrderAddedAndAnOwnerCancelsItsLastOne)
{
    int owner = 0;
    int otherOwner = 0;
    Entry first{&journal, 1}, second{&journal, 2}, cancelled{&journal, 3}, late{&journal, 4};
    // Adding and cancelling in one step on the loop thread means that no timer can fire before the
    // cancel.
    OnLoop([&] {
        loop.AddTimer(&owner, &first, Note);
        loop.AddTimer(&otherOwner, &second, Note);
        loop.AddTimer(&owner, &cancelled, Note);
        // The owner has two timers here, 1 and 3; only 3, the last added, may go.
        loop.CancelTimers(&owner);
    });
    EXPECT_EQ(journal.WaitFor(2), (std::vector<int>{1, 2}));

    // The other owner's timer has fired: cancelling finds nothing. A timer
    // added while the loop waits without one wakes it.
    loop.CancelTimers(&otherOwner);
    loop.AddTimer(nullptr, &late, Note);
    EXPECT_EQ(journal.WaitFor(3), (std::vector<int>{1, 2, 4}));
}

TEST_F(AsyncIOLoopTest, AHandleWaitThatFiresLeavesTheOthersWaiting)
{
    // More handles than one Windows wait could take.
    constexpr int count = 70;
    std::vector<HANDLE> events;
    std::vector<Entry> entries(count);
    for (int i = 0; i < count; ++i) {
        // Manual-reset events, not set at first: once set they stay set, so a wait that wrongly
        // stayed armed would fire again and spoil the sequence.
        events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        ASSERT_NE(events.back(), nullptr);
        entries[i] = Entry{&journal, i};
        loop.WaitForHandle(events[i], &entries[i], Note);
    }
    std::vector<int> expected;
    // The last, the first and a middle handle, each checked before the next is set.
    for (const int fired : {69, 0, 35}) {
        ASSERT_TRUE(SetEvent(events[fired]));
        expected.push_back(fired);
        EXPECT_EQ(journal.WaitFor(expected.size()), expected);
    }
    // A wait is one-shot; armed again on an event that stays set, it fires again.
    loop.WaitForHandle(events[0], &entries[0], Note);
    // Event 0 is still set from the loop above, so no new SetEvent is needed; the journal ends as
    // 69, 0, 35, 0.
    expected.push_back(0);
    EXPECT_EQ(journal.WaitFor(expected.size()), expected);
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST_F(AsyncIOLoopTest, AWaitThatFindsNoDescriptorIsTriedAgainUntilOneIsFree)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    // A low limit keeps taking every descriptor cheap; this test runs in a
    // process of its own.
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Only the soft limit is lowered, and never raised by the min; with the hard limit untouched,
    // the old value can be restored at the end.
    const rlimit lowered{std::min<rlim_t>(limit.rlim_cur, 256), limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    Entry entry{&journal, 7};
    OnLoop([&] {
        // Copies standard error until dup fails, so WaitForHandle runs with no descriptor free.
        // They are closed again before the loop thread goes on, and the later SetEvent must still
        // reach the callback.
        std::vector<int> taken;
        for (int descriptor; (descriptor = dup(STDERR_FILENO)) >= 0;)
            taken.push_back(descriptor);
        loop.WaitForHandle(event, &entry, Note);
        for (const int descriptor : taken)
            close(descriptor);
    });
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(journal.WaitFor(1), std::vector<int>{7});
    setrlimit(RLIMIT_NOFILE, &limit);
    CloseHandle(event);
}

TEST(AsyncIOLoop, QuitEndsTheLoopAndDropsWhatIsPending)
{
    // Holds everything in one object, so that the single context pointer gives the deferred
    // callback the loop, the journal and the entries.
    struct Scenario {
        AsyncIOLoop loop;
        Journal journal;
        Entry deferred{&journal, 1}, timer{&journal, 2}, waited{&journal, 3};
    } scenario;
    ASSERT_TRUE(scenario.loop.CreatePort());
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    scenario.loop.WaitForHandle(event, &scenario.waited, Note);
    scenario.loop.Defer(&scenario, [](void* context) {
        auto* running = static_cast<Scenario*>(context);
        running->journal.Add(0);
        running->loop.Defer(&running->deferred, Note);
        running->loop.AddTimer(nullptr, &running->timer, Note);
        running->loop.Quit();
    });
    // Runs on the test's own thread and returns because of the Quit in the callback. The call and
    // the timer queued just before that Quit must not run, nor the wait whose event is set
    // afterwards, so only 0 is in the journal.
    scenario.loop.Run();
    SetEvent(event);
    EXPECT_EQ(scenario.journal.WaitFor(1), std::vector<int>{0});
    CloseHandle(event);
}

TEST(AsyncIOLoop, AQuitBeforeTheLoopRunsEndsItAtOnce)
{
    // Covers Quit both before and after CreatePort. There is no expectation to check: the test
    // passes when Run returns.
    for (const bool quitBeforePort : {true, false}) {
        AsyncIOLoop loop;
        if (quitBeforePort)
            loop.Quit();
        ASSERT_TRUE(loop.CreatePort());
        if (!quitBeforePort)
            loop.Quit();
        loop.Run();
    }
}

TEST(AsyncIOLoop, TimersStayOrderedAcrossTheTickWrap)
{
    // 96 ms before the 32-bit tick wraps.
    std::atomic<DWORD> clock{0xFFFFFFA0};
    // The source refers to the local clock, so it is taken away at the end, after the inner block
    // has joined the loop thread. The clock is atomic because both threads use it.
    SetTickCountSource([&clock] { return clock.load(); });
    {
        Journal journal;
        AsyncIOLoop loop;
        ASSERT_TRUE(loop.CreatePort());
        std::thread runner([&] { loop.Run(); });
        Entry beforeWrap{&journal, 1}, afterWrap{&journal, 2};
        loop.AddTimer(nullptr, &beforeWrap, Note); // due 154 ms after the wrap
        clock = 0x10;
        loop.AddTimer(nullptr, &afterWrap, Note); // due 266 ms after the wrap
        // 512 ms after the wrap, past both due times (154 and 266), so the order has to come from
        // the due times themselves.
        clock = 0x200;
        EXPECT_EQ(journal.WaitFor(2), (std::vector<int>{1, 2}));
        loop.Quit();
        runner.join();
    }
    SetTickCountSource({});
}

TEST(TickCount64, CountsWrapsOfTheThirtyTwoBitTick)
{
    // A reading lower than the one before it counts as one wrap and adds 0x100000000. In the last
    // case 0x80000001 to 0x20 and 0x90000000 to 0x30 are two wraps, giving 0x200000030; the step
    // past 0x80000000 is none.
    const struct {
        DWORD start;
        std::vector<DWORD> readings;
        std::uint64_t expected;
    } cases[] = {
        {5, {6, 7}, 7},
        {10, {20, 0x80000000, 0xFFFFFFFF, 5}, 0x100000005},
        {0x90000000, {0x10}, 0x100000010},
        {0x10, {0x7FFFFFFF, 0x80000001, 0x20, 0x90000000, 0x30}, 0x200000030},
    };
    for (const auto& test : cases) {
        TickCount64 tick(test.start);
        for (const DWORD reading : test.readings)
            tick.Update(reading);
        // The start value is printed on failure to tell which case it was.
        EXPECT_EQ(tick.Get(), test.expected) << test.start;
    }
}

} // namespace
