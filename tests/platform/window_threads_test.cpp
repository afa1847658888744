/*
 * Runs window threads without a desktop, on a clock the tests move by hand, and checks the exact
 * order of what happens. A posted message or due timer first reaches the thread's Dispatch, which
 * logs a loop entry and passes it to the dialog procedure, which logs a proc entry. Both write to
 * one shared list, cleared before each test. Tests post or advance the clock first and then pump,
 * as the pump is what delivers.
 */
#include "platform/gdi/window_threads.h"

#include "platform/base/last_error.h"
#include "platform/system/tick_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const DialogTemplate oneBar{7, 100, 40, {{3, DialogControlKind::ProgressBar, 5, 5, 90, 10}}};

// What the thread's procedure and loop saw, in order.
std::vector<std::string> seen;

// Logs before acting, so the close entry precedes the destroy entry that DestroyWindow causes from
// inside this call. The quit is posted on WM_DESTROY, so the thread ends however its window goes.
std::intptr_t RecordingProc(Dialog* window, std::uint32_t message, std::uint64_t wParam, std::int64_t)
{
    seen.push_back("proc " + std::to_string(message) + " " + std::to_string(wParam));
    if (message == WM_CLOSE)
        DestroyWindow(window);
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return TRUE;
}

class RecordingThread : public WindowThread {
public:
    explicit RecordingThread(Dialog** window) : window(window) {}
    // Writes the new window through the pointer into the test's own variable, which must outlive
    // this call.
    bool Begin() override
    {
        *window = CreateDialogParamW(oneBar, nullptr, RecordingProc, 0);
        SetTimer(*window, 4, 250);
        return *window != nullptr;
    }
    void Dispatch(const MSG& message) override
    {
        seen.push_back("loop " + std::to_string(message.message));
        DispatchMessageW(&message);
    }
    void End() override { seen.push_back("end"); }

private:
    Dialog** window;
};

class WindowThreads : public testing::Test {
protected:
    void SetUp() override
    {
        seen.clear();
        SetHeadlessWindowThreads(true);
        // The source captures the fixture, so TearDown has to remove it before the fixture is
        // gone.
        SetTickCount64Source([this] { return now; });
    }
    void TearDown() override
    {
        SetTickCount64Source({});
        SetHeadlessWindowThreads(false);
    }
    ULONGLONG now = 1000;
};

TEST_F(WindowThreads, PostedMessagesAndTimersComeInOrderAndTheThreadEndsAfterItsQueue)
{
    Dialog* window = nullptr;
    ASSERT_TRUE(CreateWindowThread(std::make_unique<RecordingThread>(&window)));
    PumpWindowThreads();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->shown);
    // Message 272 is WM_INITDIALOG. It has no loop entry because creating the dialog calls the
    // procedure directly.
    EXPECT_EQ(seen, std::vector<std::string>{"proc 272 0"});

    // Two periods passed: one WM_TIMER.
    now += 500;
    seen.clear();
    PumpWindowThreads();
    // At 250 ms a period, 500 ms would make two ticks, but they merge into one WM_TIMER (275) for
    // timer 4.
    EXPECT_EQ(seen, (std::vector<std::string>{"loop 275", "proc 275 4"}));

    EXPECT_TRUE(SendNotifyMessageW(window, 0x401, 1, 0));
    EXPECT_TRUE(SendNotifyMessageW(window, WM_CLOSE, 0, 0));
    EXPECT_TRUE(SendNotifyMessageW(window, 0x401, 2, 0));
    // Cleared after posting: the three sends have only queued, so no entry is lost here.
    seen.clear();
    PumpWindowThreads();
    // The message posted before the window went still reaches the loop,
    // and no procedure; the timer died with the window.
    EXPECT_EQ(seen, (std::vector<std::string>{"loop 1025", "proc 1025 1", "loop 16", "proc 16 0", "proc 2 0",
                                              "loop 1025", "end"}));
    EXPECT_EQ(CountWindowThreads(), 0u);
}

TEST_F(WindowThreads, AWindowThatIsNoMoreTakesNothing)
{
    Dialog* window = nullptr;
    ASSERT_TRUE(CreateWindowThread(std::make_unique<RecordingThread>(&window)));
    PumpWindowThreads();
    ASSERT_TRUE(SendNotifyMessageW(window, WM_CLOSE, 0, 0));
    PumpWindowThreads();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(SendNotifyMessageW(window, 0x401, 0, 0));
    // SetTimer reports failure as 0, not as a timer id.
    EXPECT_EQ(SetTimer(window, 1, 100), 0u);
    EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(WindowThreads, AThreadHoldsAtMostItsQuotaOfPostedMessages)
{
    Dialog* window = nullptr;
    ASSERT_TRUE(CreateWindowThread(std::make_unique<RecordingThread>(&window)));
    PumpWindowThreads();
    // The queue was just pumped empty, so exactly the quota fits and the next post is the first to
    // fail.
    for (std::size_t posted = 0; posted < PostedMessageQuota; ++posted)
        ASSERT_TRUE(SendNotifyMessageW(window, 0x401, posted, 0));
    SetLastError(0);
    EXPECT_FALSE(SendNotifyMessageW(window, 0x401, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
    // Draining the queue makes room again, without which WM_CLOSE would be refused too.
    PumpWindowThreads();
    EXPECT_TRUE(SendNotifyMessageW(window, WM_CLOSE, 0, 0));
    PumpWindowThreads();
    EXPECT_EQ(CountWindowThreads(), 0u);
}

TEST_F(WindowThreads, WithoutADesktopOrHeadlessThreadsNothingStarts)
{
    // Undoes what SetUp switched on.
    SetHeadlessWindowThreads(false);
    Dialog* window = nullptr;
    EXPECT_FALSE(CreateWindowThread(std::make_unique<RecordingThread>(&window)));
    EXPECT_EQ(CreateDialogParamW(oneBar, nullptr, RecordingProc, 0), nullptr);
}

} // namespace
