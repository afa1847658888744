#include "runtime/threads/threads.h"
#include "tests/support/base_library_environment.h"

#include <gtest/gtest.h>
#include <wx/utils.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// What a worker saw of its stop request.
struct Observations {
    std::atomic<bool> started{false};
    std::atomic<bool> stoppedBeforeWait{true};
    std::atomic<bool> sleptWholeTime{true};
    std::atomic<bool> stoppedAfterWait{false};
};

void SleepAndObserve(Observations& seen, unsigned long milliseconds)
{
    seen.stoppedBeforeWait = IsStopRequested();
    seen.started = true;
    seen.sleptWholeTime = SleepUnlessStopped(milliseconds);
    seen.stoppedAfterWait = IsStopRequested();
}

// Work on a joinable thread of either kind.
class WorkingStoppableThread : public StoppableThread {
public:
    explicit WorkingStoppableThread(std::function<void()> work)
        : StoppableThread(wxTHREAD_JOINABLE), work(std::move(work)) {}

protected:
    ExitCode Work() override
    {
        work();
        return nullptr;
    }

private:
    std::function<void()> work;
};

class WorkingPlainThread : public wxThread {
public:
    explicit WorkingPlainThread(std::function<void()> work) : wxThread(wxTHREAD_JOINABLE), work(std::move(work)) {}

protected:
    ExitCode Entry() override
    {
        work();
        return nullptr;
    }

private:
    std::function<void()> work;
};

void WaitUntilStarted(const Observations& seen)
{
    while (!seen.started)
        wxMilliSleep(1);
}

TEST(DateTimeToFileTime, ConvertsWholeSecondsAndClampsTheRest)
{
    const struct {
        std::int64_t milliseconds;
        std::uint64_t fileTime;
    } cases[] = {
        {0, 116444736000000000u},
        {1999, 116444736010000000u},
        {2147482647000, 137919562470000000u},
        {-1, 116444735990000000u},
        {2147483647000, 116444735990000000u},
    };
    for (const auto& entry : cases)
        EXPECT_EQ(DateTimeToFileTime(entry.milliseconds), entry.fileTime) << entry.milliseconds;
}

TEST(CurrentTime, FileTimeAndMillisecondsAgree)
{
    const std::int64_t milliseconds = GetCurrentTimeMs();
    const std::uint64_t fileTime = GetCurrentFileTime();
    // Read a moment apart; the bound only catches a wrong epoch or unit.
    EXPECT_LT(std::llabs(std::int64_t(fileTime / 10000) - 11644473600000 - milliseconds), 60000);
    EXPECT_GT(milliseconds, 1577836800000); // after 2020
}

TEST(IsVistaOrLater, HoldsOnThisSystem)
{
    EXPECT_TRUE(IsVistaOrLater());
}

TEST(ThreadUtils, MainThreadIsNeverAskedToStop)
{
    EXPECT_FALSE(IsStopRequested());
    EXPECT_TRUE(SleepUnlessStopped(20));
}

TEST(ThreadUtils, UnstoppedWorkersSleepTheWholeTime)
{
    Observations stoppable;
    WorkingStoppableThread stoppableThread([&] { SleepAndObserve(stoppable, 20); });
    Observations plain;
    WorkingPlainThread plainThread([&] { SleepAndObserve(plain, 120); });
    ASSERT_EQ(stoppableThread.Run(), wxTHREAD_NO_ERROR);
    ASSERT_EQ(plainThread.Run(), wxTHREAD_NO_ERROR);
    stoppableThread.Wait();
    plainThread.Wait();
    for (const Observations* seen : {&stoppable, &plain}) {
        EXPECT_FALSE(seen->stoppedBeforeWait);
        EXPECT_TRUE(seen->sleptWholeTime);
        EXPECT_FALSE(seen->stoppedAfterWait);
    }
}

// A 60 s sleep that the stop request must cut short: had it run out, the
// thread would report the whole time slept.
TEST(ThreadUtils, StopRequestEndsTheSleepOfAStoppableThread)
{
    for (bool throughRequestStop : {true, false}) {
        Observations seen;
        WorkingStoppableThread thread([&] { SleepAndObserve(seen, 60000); });
        ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
        WaitUntilStarted(seen);
        const wxThreadError stopped = throughRequestStop ? thread.RequestStop() : thread.Delete();
        EXPECT_EQ(stopped, wxTHREAD_NO_ERROR);
        EXPECT_FALSE(seen.stoppedBeforeWait);
        EXPECT_FALSE(seen.sleptWholeTime) << "RequestStop: " << throughRequestStop;
        EXPECT_TRUE(seen.stoppedAfterWait);
    }
}

TEST(ThreadUtils, DeleteEndsTheSleepOfAPlainThread)
{
    Observations seen;
    WorkingPlainThread thread([&] { SleepAndObserve(seen, 60000); });
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    WaitUntilStarted(seen);
    EXPECT_EQ(thread.Delete(), wxTHREAD_NO_ERROR);
    EXPECT_FALSE(seen.sleptWholeTime);
    EXPECT_TRUE(seen.stoppedAfterWait);
}

// The process's virtual size in KiB, from /proc/self/status.
long VirtualKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0)
            return std::stol(line.substr(7));
    }
    return -1;
}

// wxThread::Delete joins a joinable thread only while it runs, and the
// service stops most of its agents after they ended.
TEST(ThreadUtils, AJoinableThreadThatHadEndedIsJoinedWhenStopped)
{
    // A stack this size left mapped by a thread never joined shows at once.
    constexpr unsigned kStackBytes = 256u << 20;
    const auto endThenStop = [&](wxThread& thread, const std::function<wxThreadError()>& stop) {
        ASSERT_EQ(thread.Create(kStackBytes), wxTHREAD_NO_ERROR);
        ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
        while (thread.IsAlive())
            wxMilliSleep(1);
        EXPECT_EQ(stop(), wxTHREAD_NO_ERROR);
    };
    const long before = VirtualKiB();
    ASSERT_GT(before, 0);
    for (int round = 0; round < 4; ++round) {
        WorkingStoppableThread stoppable([] {});
        endThenStop(stoppable, [&] { return stoppable.RequestStop(); });
        WorkingPlainThread plain([] {});
        endThenStop(plain, [&] { return StopAndJoin(plain); });
    }
    // Eight stacks left behind would add 2 GiB.
    EXPECT_LT(VirtualKiB() - before, 512L << 10);
}

// A 60 s wait on a condition that either its notifier or the stop request
// must cut short, on either kind of thread.
TEST(ThreadUtils, AConditionWaitEndsWithItsNotificationOrTheStop)
{
    for (bool stoppable : {true, false}) {
        for (bool stop : {true, false}) {
            std::mutex mutex;
            std::condition_variable_any changed;
            bool ready = false; // guarded by mutex
            std::atomic<bool> waiting{false};
            std::atomic<bool> result{!stop};
            const auto work = [&] {
                std::unique_lock lock(mutex);
                waiting = true;
                result = WaitUnlessStopped(changed, lock, 60000, [&] { return ready; });
            };
            std::unique_ptr<wxThread> thread;
            if (stoppable)
                thread = std::make_unique<WorkingStoppableThread>(work);
            else
                thread = std::make_unique<WorkingPlainThread>(work);
            ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
            while (!waiting)
                wxMilliSleep(1);
            if (stop) {
                EXPECT_EQ(thread->Delete(), wxTHREAD_NO_ERROR);
            } else {
                {
                    std::lock_guard lock(mutex);
                    ready = true;
                }
                changed.notify_all();
                thread->Wait();
            }
            EXPECT_EQ(result, !stop) << "stoppable " << stoppable << ", stop " << stop;
        }
    }
}

TEST(ThreadUtils, StopRequestedBeforeTheWaitIsSeenAtOnce)
{
    // Detached, as most workers are: it frees itself once its work ends.
    struct Result {
        std::atomic<bool> destroyed{false};
        std::atomic<bool> sleptWholeTime{true};
        std::atomic<pid_t> task{0};
    };
    class GatedThread : public StoppableThread {
    public:
        GatedThread(Result& result, std::atomic<bool>& gate) : result(result), gate(gate) {}
        ~GatedThread() override { result.destroyed = true; }

    protected:
        ExitCode Work() override
        {
            result.task = gettid();
            while (!gate)
                wxMilliSleep(1);
            result.sleptWholeTime = SleepUnlessStopped(60000);
            return nullptr;
        }

    private:
        Result& result;
        std::atomic<bool>& gate;
    };
    Result result;
    std::atomic<bool> gate{false};
    auto* thread = new GatedThread(result, gate);
    ASSERT_EQ(thread->Run(), wxTHREAD_NO_ERROR);
    EXPECT_EQ(thread->RequestStop(), wxTHREAD_NO_ERROR);
    gate = true;
    while (!result.destroyed)
        wxMilliSleep(1);
    // The library still runs the thread's own clean-up after our destructor;
    // the process must not end under it.
    const std::string task = "/proc/self/task/" + std::to_string(result.task.load());
    while (std::filesystem::exists(task))
        wxMilliSleep(1);
    EXPECT_FALSE(result.sleptWholeTime);
}

} // namespace
