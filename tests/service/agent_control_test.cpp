// Agent control: one running agent per slot, starts and stops with their log
// lines and cancel codes, the bandwidth test's report when it cannot make
// random data, and a start on an agent's end event.
#include "platform/io/wait_objects.h"
#include "runtime/threads/stop_utils.h"
#include "service/agents/agent_slot.h"
#include "service/agents/bandwidth_test.h"
#include "tests/runtime/log_capture.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/support/base_library_environment.h"

#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

struct AgentRecord {
    std::atomic<int> created{0};
    std::atomic<int> freed{0};
    std::atomic<std::int32_t> cancelCode{1};
};

// Runs until it is stopped (or, when quick, ends at once) and records the
// cancel code it found.
class RecordingAgent : public ServiceAgent {
public:
    RecordingAgent(wxSemaphore& lock, AgentRecord& record, bool quick) : ServiceAgent(lock, nullptr), record(record), quick(quick)
    {
        ++record.created;
    }
    ~RecordingAgent() override { ++record.freed; }

protected:
    ExitCode RunAgent() override
    {
        while (!quick && WaitForStop(60000)) {
        }
        record.cancelCode = GetCancelCode();
        return nullptr;
    }

private:
    AgentRecord& record;
    const bool quick;
};

AgentSlot::Factory Recording(AgentRecord& record, bool quick)
{
    return [&record, quick](wxSemaphore& lock) { return new RecordingAgent(lock, record, quick); };
}

// Agent control logs its refusals at info level, which is verbose.
class InfoLogCapture : public LogCapture {
public:
    InfoLogCapture() { wxLog::SetVerbose(true); }
    ~InfoLogCapture() override { wxLog::SetVerbose(false); }
};

bool IsIdle(AgentSlot& slot)
{
    if (slot.GetRunningLock().TryWait() != wxSEMA_NO_ERROR)
        return false;
    slot.GetRunningLock().Post();
    return true;
}

TEST(AgentSlotTest, ASecondStartWhileOneRunsChangesNothingAndAStopPassesItsCancelCode)
{
    InfoLogCapture log;
    AgentSlot slot(L"backup");
    AgentRecord record;
    ASSERT_TRUE(slot.Start(Recording(record, false)));
    EXPECT_FALSE(slot.Start(Recording(record, false)));
    EXPECT_NE(log.Text().find("Attempted to start backup while already running"), std::string::npos);
    EXPECT_EQ(record.created, 1);
    EXPECT_FALSE(IsIdle(slot));

    slot.Stop(-29);
    EXPECT_EQ(record.cancelCode, -29);
    EXPECT_EQ(record.freed, 1);
    EXPECT_TRUE(IsIdle(slot));
    EXPECT_EQ(log.Text().find("while not running"), std::string::npos);
}

TEST(AgentSlotTest, AStopWhileIdleFreesTheFinishedAgentAndLeavesTheLockFree)
{
    InfoLogCapture log;
    AgentSlot slot(L"backup");
    AgentRecord record;
    ASSERT_TRUE(slot.Start(Recording(record, true)));
    // The agent releases the lock at the end of its run; the object stays.
    while (!IsIdle(slot))
        wxMilliSleep(5);
    EXPECT_EQ(record.freed, 0);

    slot.Stop(-9);
    EXPECT_EQ(record.freed, 1);
    EXPECT_EQ(record.cancelCode, 0);
    EXPECT_NE(log.Text().find("Attempted to stop backup while not running"), std::string::npos);
    EXPECT_TRUE(IsIdle(slot));
    // A new start after the stop runs a new agent.
    ASSERT_TRUE(slot.Start(Recording(record, false)));
    EXPECT_EQ(record.created, 2);
}

// Sees a stop request, then stays until the test lets it end.
class GatedAgent : public ServiceAgent {
public:
    GatedAgent(wxSemaphore& lock, std::shared_future<void> gate, std::atomic<bool>& sawStop)
        : ServiceAgent(lock, nullptr), gate(std::move(gate)), sawStop(sawStop) {}

protected:
    ExitCode RunAgent() override
    {
        while (WaitForStop(60000)) {
        }
        sawStop = IsStopRequested() && GetCancelCode() == -9;
        gate.wait();
        return nullptr;
    }

private:
    std::shared_future<void> gate;
    std::atomic<bool>& sawStop;
};

TEST(AgentSlotTest, AskingToStopReturnsWhileTheAgentRunsOnAndTheNextStopJoinsIt)
{
    AgentSlot slot(L"backup");
    std::promise<void> open;
    std::atomic<bool> sawStop{false};
    ASSERT_TRUE(slot.Start([gate = open.get_future().share(), &sawStop](wxSemaphore& lock) {
        return new GatedAgent(lock, gate, sawStop);
    }));

    // The ask must not wait for the agent, which waits for the gate.
    auto asked = std::async(std::launch::async, [&] { slot.AskToStop(-9); });
    const bool returned = asked.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const bool stillRunning = !IsIdle(slot);
    open.set_value();
    asked.wait();
    EXPECT_TRUE(returned);
    EXPECT_TRUE(stillRunning);

    // Joined now: what the agent saw is final.
    slot.Stop(-9);
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(IsIdle(slot));
}

TEST(AgentSlotTest, AnAgentThatIsNotMadeLeavesTheLockFree)
{
    AgentSlot slot(L"restore");
    EXPECT_FALSE(slot.StartQuietly([](wxSemaphore&) -> ServiceAgent* { return nullptr; }));
    EXPECT_TRUE(IsIdle(slot));
}

class BandwidthTestAgentTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
    }
};

bool NoRandomData(std::uint8_t*, size_t, unsigned long* error)
{
    *error = 7;
    return false;
}

TEST_F(BandwidthTestAgentTest, WithoutRandomDataItReportsOneStopWithMinus23)
{
    LogCapture log;
    wxSemaphore lock(1, 1);
    ASSERT_EQ(lock.TryWait(), wxSEMA_NO_ERROR);
    SyncQueue<PipeMessageBase> events;
    auto* test = new BandwidthTest(&events, lock, NoRandomData);
    ASSERT_EQ(test->Run(), wxTHREAD_NO_ERROR);
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(test->Wait()), BandwidthTest::NoRandomData);
    delete test;

    const std::unique_ptr<PipeMessageBase> event = events.Pop();
    ASSERT_TRUE(event && event->kind == PipeMessageKind::Plain);
    EXPECT_EQ(static_cast<const PipeMessage&>(*event).code, PipeMessageCode::BandwidthTestStop);
    EXPECT_EQ(static_cast<const PipeMessage&>(*event).value, -23);
    EXPECT_TRUE(events.IsEmpty());
    EXPECT_EQ(lock.TryWait(), wxSEMA_NO_ERROR);
    EXPECT_NE(log.Text().find("Unable to generate random data: 7"), std::string::npos);
}

// A client that starts the agent again as soon as its end event arrives
// finds the slot free, every time.
TEST_F(BandwidthTestAgentTest, AStartOnTheEndEventIsNeverRefused)
{
    InfoLogCapture log;
    AgentSlot slot(L"bandwidth test");
    SyncQueue<PipeMessageBase> events;
    const auto quickTest = [&events](wxSemaphore& lock) { return new BandwidthTest(&events, lock, NoRandomData); };
    ASSERT_TRUE(slot.Start(quickTest));
    for (int run = 0; run < 50; ++run) {
        // Woken by the event itself, as the pipe thread is.
        const HANDLE pushed = events.GetEvent();
        ASSERT_EQ(WaitForMultipleObjects(1, &pushed, FALSE, 30000), WAIT_OBJECT_0);
        const std::unique_ptr<PipeMessageBase> event = events.Pop();
        ASSERT_TRUE(event);
        ASSERT_EQ(static_cast<const PipeMessage&>(*event).code, PipeMessageCode::BandwidthTestStop);
        ASSERT_TRUE(slot.Start(quickTest)) << "run " << run;
    }
    slot.Stop(std::nullopt);
    EXPECT_EQ(log.Text().find("while already running"), std::string::npos);
}

} // namespace
