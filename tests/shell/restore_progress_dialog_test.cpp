#include "client/text/duration_formatting.h"
#include "client/text/size_formatting.h"
#include "client/text/status_texts.h"
#include "platform/gdi/message_box.h"
#include "platform/gdi/window_backend.h"
#include "platform/gdi/window_threads.h"
#include "platform/system/tick_count.h"
#include "runtime/branding/branding_library.h"
#include "shell/core/restore_progress_dialog.h"
#include "stores/restores/restores_db.h"
#include "stores/state/state_database.h"
#include "tests/stores/stores_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// What the dialogs of a test showed, as a backend without a display sees
// them: each shown dialog and each box.
struct ShownWindows {
    bool dialogShown = false;
    std::vector<std::wstring> boxes;
};
ShownWindows shown;

const WindowBackend recordingDesktop{
    .dialogWindow =
        [](Dialog* dialog, int request) {
            if (request == DialogWindowDraw && dialog->shown)
                shown.dialogShown = true;
        },
    .messageBox = [](const MessageBoxModel& box, void*) {
        shown.boxes.push_back(box.caption + L"|" + box.text + L"|" + std::to_wstring(box.type));
        return IDOK;
    }};

using Code = PipeMessageCode;

class RestoreProgressDialog : public StoresTest {
protected:
    void SetUp() override
    {
        StoresTest::SetUp();
        ASSERT_TRUE(PrepareStateDb());
        LoadBrandingLibrary();
        shown = {};
        InstallWindowBackend(&recordingDesktop);
        SetHeadlessWindowThreads(true);
        SetTickCount64Source([this] { return now; });
    }
    void TearDown() override
    {
        // A dialog left open is closed as its user would.
        if (Dialog* window = Window())
            window->Click(IDC_CLOSE_PROGRESS);
        PumpWindowThreads();
        EXPECT_EQ(CountWindowThreads(), 0u);
        EXPECT_EQ(Window(), nullptr);
        SetTickCount64Source({});
        SetHeadlessWindowThreads(false);
        InstallWindowBackend(nullptr);
        StoresTest::TearDown();
    }

    // A namespace restore announced: the dialog's thread makes its window.
    void Announce()
    {
        ShowRestoreProgressDialog();
        PumpWindowThreads();
    }
    // The pipe thread's turn with a message of the service, then the GUI
    // thread's.
    void Receive(const PipeMessageBase& message)
    {
        HandleShellPipeMessage(message);
        PumpWindowThreads();
    }
    void Tick(int count)
    {
        for (int tick = 0; tick < count; ++tick) {
            now += 250;
            PumpWindowThreads();
        }
    }
    // The current dialog, or null.
    static Dialog* Window()
    {
        const std::shared_ptr<RestoreProgressHolder> holder = CurrentRestoreProgressHolder();
        return holder ? holder->dialog.load() : nullptr;
    }
    static std::wstring Text(int id) { return Window()->Control(id)->text; }

    ULONGLONG now = 5000000;
};

TEST_F(RestoreProgressDialog, ARestoreThatEndsWithinHalfASecondIsNeverSeen)
{
    Announce();
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(Window()->title, LoadBrandingText(1725));
    for (const PipeMessage& message : {PipeMessage(Code::RestoreStart), PipeMessage(Code::RestoreTotal, std::int64_t(10)),
                                       PipeMessage(Code::RestoringFile, wxString("C:\\a.txt")),
                                       PipeMessage(Code::RestoreProgress, std::int64_t(10), 5)})
        Receive(message);
    Tick(1);
    Receive(PipeMessage(Code::RestoreStop, std::int32_t(0)));
    EXPECT_EQ(Window(), nullptr);
    EXPECT_FALSE(shown.dialogShown);
    EXPECT_TRUE(shown.boxes.empty());
}

TEST_F(RestoreProgressDialog, TheLastAwaitedRestoreClosesTheDialogUnlessARequestIsStillOpen)
{
    struct Case {
        int announced;
        bool requestOpen;
        int stops;
        bool open;
    };
    for (const Case& c : {Case{1, false, 1, false}, Case{2, false, 1, true}, Case{2, false, 2, false},
                          Case{1, true, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.announced << " announced, " << c.stops << " ended");
        if (c.requestOpen) {
            RestoresDb restores;
            ASSERT_GT(restores.RequestRestore({RestoreFile(wxS("C:\\a"), wxS("C:\\a"), 1, true, 1, 1, 0x20)}, wxS(""),
                                              wxS(""), wxS(""), 0),
                      0);
        }
        for (int restore = 0; restore < c.announced; ++restore)
            Announce();
        Receive(PipeMessage(Code::RestoreStart));
        // Past the first show.
        Tick(3);
        for (int stop = 0; stop < c.stops; ++stop)
            Receive(PipeMessage(Code::RestoreStop, std::int32_t(0)));
        EXPECT_EQ(Window() != nullptr, c.open);
        EXPECT_TRUE(shown.dialogShown);
        if (Window())
            Window()->Click(IDC_CLOSE_PROGRESS);
        PumpWindowThreads();
        EXPECT_EQ(CountWindowThreads(), 0u);
        shown = {};
    }
}

TEST_F(RestoreProgressDialog, AFailedRestoreIsReportedInABoxBeforeTheDialogCloses)
{
    Announce();
    Receive(PipeMessage(Code::RestoreStart));
    Receive(PipeMessage(Code::RestoreStop, std::int32_t(-9)));
    const wxString text = GetStatusDescription(-9) + " (" + GetStatusText(-9) + ")";
    EXPECT_EQ(shown.boxes, std::vector<std::wstring>{std::wstring(LoadBrandingText(1724)) + L"|" +
                                                      text.ToStdWstring() + L"|" + std::to_wstring(MB_ICONERROR)});
    EXPECT_EQ(Window(), nullptr);
}

TEST_F(RestoreProgressDialog, TheBarTheFileTheTimeLeftAndTheRateFollowTheService)
{
    Announce();
    const std::wstring unknown = LoadBrandingText(1084);
    Receive(PipeMessage(Code::RestoreStart));
    Tick(1);
    EXPECT_EQ(Window()->Control(IDC_RESTORE_PROGRESS_BAR)->rangeHigh, RestoreProgressRange);
    EXPECT_EQ(Window()->Control(IDC_RESTORE_PROGRESS_BAR)->position, 0);
    EXPECT_EQ(Text(IDC_RESTORING_FILE), LoadBrandingText(1642));
    EXPECT_EQ(Text(IDC_RESTORE_TIME_LEFT), unknown);

    // 250 of 1000 bytes: 62.5 steps, cut. A slow rate leaves the time
    // unknown.
    Receive(PipeMessage(Code::RestoreTotal, std::int64_t(1000)));
    Receive(PipeMessage(Code::RestoringFile, wxString("C:\\docs\\a.txt")));
    Receive(PipeMessage(Code::RestoreProgress, std::int64_t(250), 250));
    Tick(1);
    EXPECT_EQ(Window()->Control(IDC_RESTORE_PROGRESS_BAR)->position, 62);
    EXPECT_EQ(Text(IDC_RESTORING_FILE), L"C:\\docs\\a.txt");
    EXPECT_EQ(Text(IDC_RESTORE_TIME_LEFT), unknown);

    // 100 kB a second for a minute: the minute's rate gives the time left
    // of the bytes still to come, the five seconds' rate the rate shown.
    Receive(PipeMessage(Code::RestoreTotalAdd, std::int64_t(100000000)));
    for (int second = 0; second < 60; ++second) {
        now += 1000;
        Receive(PipeMessage(Code::RestoreProgress, std::int64_t(100000), 1000));
    }
    Tick(4);
    EXPECT_NE(Text(IDC_RESTORE_RATE), FormatTransferRate(0));
    Tick(36);
    // 94,000,750 bytes at 667 to 800 kbit/s by where in the last ten
    // seconds the minute's rate was taken: 940 to 1128 s, all shown as the
    // same rounded time.
    EXPECT_EQ(Text(IDC_RESTORE_TIME_LEFT), FormatEstimatedDuration(1000));

    // A snapshot, as after the service's restart: the bar starts again.
    Receive(StatePipeMessage({}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, 0));
    EXPECT_EQ(Window()->Control(IDC_RESTORE_PROGRESS_BAR)->position, 0);
    EXPECT_EQ(Text(IDC_RESTORING_FILE), LoadBrandingText(1642));
}

TEST_F(RestoreProgressDialog, ClosingLeavesTheRestoreAndTheNextRestoreOpensANewDialog)
{
    Announce();
    Receive(PipeMessage(Code::RestoreStart));
    Dialog* first = Window();
    ASSERT_TRUE(first->Click(IDC_CLOSE_PROGRESS));
    EXPECT_EQ(Window(), nullptr);
    PumpWindowThreads();
    EXPECT_EQ(CountWindowThreads(), 0u);
    // The restore's end reaches no dialog.
    Receive(PipeMessage(Code::RestoreStop, std::int32_t(-9)));
    EXPECT_TRUE(shown.boxes.empty());

    Announce();
    ASSERT_NE(Window(), nullptr);
    Receive(PipeMessage(Code::RestoreStart));
    Receive(PipeMessage(Code::RestoreStop, std::int32_t(0)));
    EXPECT_EQ(Window(), nullptr);
}

// The user's Close or Cancel while the pipe thread hands the dialog a
// stream of progress: the pipe thread may hold the dialog's holder as the
// window goes, and its thread ends, and a new restore opens a new dialog.
TEST_F(RestoreProgressDialog, ClosingWhileThePipeThreadDeliversProgressLeavesItsHolderToIt)
{
    for (const int button : {IDC_CLOSE_PROGRESS, IDCANCEL}) {
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << "button " << button << ", round " << round);
            Announce();
            Dialog* window = Window();
            ASSERT_NE(window, nullptr);
            std::thread pipeThread([] {
                for (int message = 0; message < 500; ++message)
                    HandleShellPipeMessage(PipeMessage(Code::RestoreProgress, std::int64_t(10), 10));
            });
            EXPECT_TRUE(window->Click(button));
            EXPECT_EQ(Window(), nullptr);
            pipeThread.join();
            PumpWindowThreads();
            EXPECT_EQ(CountWindowThreads(), 0u);
        }
    }
}

} // namespace
