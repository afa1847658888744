/*
 * Runs ServiceStopper against a fake service table and checks which stops succeed, which services
 * start again and in what order, and what is logged on failure. Each test fills the table, lets a
 * stopper work on it, then reads back the recorded stops, starts and log text. Restarts come from
 * the stopper's destructor or from a direct RestartServices call, so the tests of the destructor
 * close an inner scope before they look. Waits are ended by a replaced tick count or by a stop
 * request to the waiting thread.
 */
#include "platform/system/tick_count.h"
#include "runtime/system/service_stopper.h"
#include "runtime/threads/stoppable_thread.h"
#include "tests/runtime/log_capture.h"
#include "tests/support/fake_service_table.h"

#include <gtest/gtest.h>
#include <wx/init.h>

namespace {

using Names = std::vector<std::wstring>;

class ServiceStopperTest : public testing::Test {
protected:
    ServiceStopperTest() : scope(table) {}
    // Drops the clock a test may have set: its lambda refers to a local of the test body, which is
    // gone once the body returns.
    ~ServiceStopperTest() override { SetTickCountSource({}); }

    // Must stay above scope: members are built in declaration order, and scope takes the table in
    // its constructor.
    std::shared_ptr<FakeServiceTable> table = std::make_shared<FakeServiceTable>();
    ScopedServiceTable scope;
    LogCapture log;
};

TEST_F(ServiceStopperTest, RestartsWhatItStoppedInStopOrderWhenDestroyed)
{
    table->Add(L"First", {});
    table->Add(L"Slow", {SERVICE_RUNNING, 2});
    table->Add(L"Idle", {SERVICE_STOPPED});
    {
        ServiceStopper stopper(true);
        EXPECT_TRUE(stopper.StopService(L"First"));
        EXPECT_TRUE(stopper.StopService(L"Slow"));
        EXPECT_TRUE(stopper.StopService(L"Idle"));
        EXPECT_TRUE(stopper.StopService(L"Missing"));
        EXPECT_EQ(table->State(L"Slow"), SERVICE_STOPPED);
        EXPECT_TRUE(table->Starts().empty());
    }
    EXPECT_EQ(table->Stops(), (Names{L"First", L"Slow"}));
    // The service that was not running is not started.
    EXPECT_EQ(table->Starts(), (Names{L"First", L"Slow"}));
    EXPECT_EQ(table->State(L"Idle"), SERVICE_STOPPED);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ServiceStopperTest, LeavesServicesStoppedWithoutTheRestartFlag)
{
    table->Add(L"First", {});
    {
        ServiceStopper stopper(false);
        EXPECT_TRUE(stopper.StopService(L"First"));
    }
    EXPECT_TRUE(table->Starts().empty());
    EXPECT_EQ(table->State(L"First"), SERVICE_STOPPED);
}

TEST_F(ServiceStopperTest, EachFailedRestartIsLoggedAndTheOthersStillStart)
{
    // The last flag makes the start fail: Broken stops normally but is missing from Starts()
    // below.
    table->Add(L"Broken", {SERVICE_RUNNING, 0, false, false, true});
    table->Add(L"Fine", {});
    ServiceStopper stopper(false);
    ASSERT_TRUE(stopper.StopService(L"Broken"));
    ASSERT_TRUE(stopper.StopService(L"Fine"));
    EXPECT_FALSE(stopper.RestartServices());
    EXPECT_EQ(table->Starts(), Names{L"Fine"});
    EXPECT_EQ(log.Text(), "Failed to restart service: 1066\n");
}

TEST_F(ServiceStopperTest, AServiceThatWillNotStopIsNotRemembered)
{
    table->Add(L"Refuses", {SERVICE_RUNNING, 0, false, true});
    table->Add(L"Ignores", {SERVICE_RUNNING, 0, true});
    {
        ServiceStopper stopper(true);
        EXPECT_FALSE(stopper.StopService(L"Refuses"));
        EXPECT_FALSE(stopper.StopService(L"Ignores"));
    }
    EXPECT_TRUE(table->Starts().empty());
    const std::string text = log.Text();
    EXPECT_EQ(text.rfind("Failed to stop service 'Refuses': 1066\n"
                         "Service 'Ignores' would not stop; current state: 4, last error: ",
                         0),
              0u)
        << text;
}

TEST_F(ServiceStopperTest, GivesUpOnAServiceThatStaysStopPending)
{
    // With -1 the service stays stop pending for good, while the 2 given to Slow above lets it
    // reach the stopped state.
    table->Add(L"Stuck", {SERVICE_RUNNING, -1});
    // Each look at the clock finds 30 more seconds gone.
    DWORD now = 0;
    SetTickCountSource([&now] { return now += 30000; });
    {
        ServiceStopper stopper(true);
        EXPECT_FALSE(stopper.StopService(L"Stuck"));
    }
    EXPECT_TRUE(table->Starts().empty());
    EXPECT_EQ(log.Text().rfind("Timeout waiting for 'Stuck' to stop; current state: 3, last error: ", 0), 0u)
        << log.Text();
}

class StoppingThread : public StoppableThread {
public:
    StoppingThread() : StoppableThread(wxTHREAD_JOINABLE) {}
    // Starts as true, so the test's EXPECT_FALSE holds only if Work ran and StopService returned
    // false.
    bool stopped = true;

protected:
    ExitCode Work() override
    {
        ServiceStopper stopper(false);
        stopped = stopper.StopService(L"Stuck");
        return nullptr;
    }
};

TEST_F(ServiceStopperTest, AStopRequestOfTheCallingThreadEndsTheWait)
{
    // wxThread needs an initialised wx library, and being declared first this object outlives the
    // thread.
    wxInitializer baseLibrary;
    table->Add(L"Stuck", {SERVICE_RUNNING, -1});
    StoppingThread thread;
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    // Without this the request could arrive before the worker waits at all, and the test would not
    // show that a wait under way ends.
    table->WaitForPendingQuery();
    thread.RequestStop();
    EXPECT_FALSE(thread.stopped);
    EXPECT_NE(log.Text().find("Timeout waiting for 'Stuck' to stop"), std::string::npos) << log.Text();
}

} // namespace
