// The extension's pipe thread against server instances of the test's own
// on the service pipe: it retries while nobody listens, sends what was
// queued before it stops, and a thread that could not stop in time gives
// way to the next phase's once it has ended.
#include "platform/gdi/window_thread_pump.h"
#include "platform/gdi/window_threads.h"
#include "platform/system/tick_count.h"
#include "runtime/log/log.h"
#include "runtime/pipe/broadcast_queue.h"
#include "runtime/pipe/status_model.h"
#include "shell/core/restore_progress_dialog.h"
#include "shell/core/shell_module_references.h"
#include "shell/core/shell_pipe_connection.h"
#include "shell/module/shell_pipe_client.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/runtime/raw_pipe_client.h"
#include "tests/support/base_library_environment.h"
#include "tests/support/wait_until.h"

#include <atomic>
#include <vector>

// The module's reference object, which the dialog's thread holds.
void AddShellModuleReference() {}
void ReleaseShellModuleReference() {}

namespace {

using Code = PipeMessageCode;

class ShellPipeClient : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        ASSERT_TRUE(OpenLogFile());
    }
    void TearDown() override
    {
        EXPECT_TRUE(StopShellPipeClient());
        for (HANDLE instance : instances)
            CloseHandle(instance);
        CloseLogFile();
        MachineTest::TearDown();
    }

    // A server instance on the service pipe, listening.
    HANDLE Listen()
    {
        HANDLE instance = CreateNamedPipeW(GetServicePipeName().wc_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                           PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        EXPECT_NE(instance, INVALID_HANDLE_VALUE);
        instances.push_back(instance);
        return instance;
    }
    // Takes the next client and greets it with the snapshot the service
    // sends first.
    static void Serve(HANDLE instance)
    {
        ASSERT_TRUE(ConnectNamedPipe(instance, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
        WriteBytes(instance, FrameBytes(*StatusModel().CreateStateMessage()));
    }
    static void Announce(std::int64_t restoreId)
    {
        BroadcastQueue* queue = GetShellPipeQueue();
        ASSERT_NE(queue, nullptr);
        QueueShellPipeMessage(*queue, std::make_unique<PipeMessage>(Code::RestoreStart, restoreId));
    }
    // The id of the restore the client announced next.
    static std::int64_t AnnouncedRestore(HANDLE instance)
    {
        const std::unique_ptr<PipeMessageBase> message = ReadMessage(instance);
        const auto* plain = dynamic_cast<const PipeMessage*>(message.get());
        if (!plain || plain->code != Code::RestoreStart)
            return -1;
        return plain->value64;
    }

    std::vector<HANDLE> instances;
};

TEST_F(ShellPipeClient, OpeningIsRetriedUntilTheServiceListens)
{
    StartShellPipeClient();
    // Handed to the connection after its first open failed, and dropped.
    Announce(1);
    ASSERT_TRUE(WaitUntil([] { return GetShellPipeQueue()->IsEmpty(); }));
    EXPECT_FALSE(ShellPipeConnected());

    HANDLE instance = Listen();
    EXPECT_TRUE(WaitUntil([] { return ShellPipeConnected(); }));
    Serve(instance);
    Announce(2);
    EXPECT_EQ(AnnouncedRestore(instance), 2);
}

TEST_F(ShellPipeClient, StoppingSendsWhatWasQueuedAndEndsTheConnection)
{
    HANDLE instance = Listen();
    StartShellPipeClient();
    Serve(instance);
    Announce(3);
    EXPECT_TRUE(StopShellPipeClient());
    EXPECT_EQ(GetShellPipeQueue(), nullptr);
    EXPECT_FALSE(ShellPipeThreadStuck());
    EXPECT_EQ(AnnouncedRestore(instance), 3);
    EXPECT_EQ(ReadMessage(instance), nullptr);
}

// A handler of the loop that waits (here for the dialog's lock, which the
// test holds) keeps the thread past the phase's end.
TEST_F(ShellPipeClient, AThreadThatCouldNotStopGivesWayToTheNextPhasesOnceItHasEnded)
{
    // The pipe thread's loop reads the clock too.
    std::atomic<ULONGLONG> now{5000000};
    SetTickCount64Source([&now] { return now.load(); });
    SetHeadlessWindowThreads(true);
    HANDLE first = Listen();
    StartShellPipeClient();
    Serve(first);
    ShowRestoreProgressDialog();
    PumpWindowThreads();
    Dialog* window = CurrentRestoreProgressHolder()->dialog;
    ASSERT_NE(window, nullptr);
    // The dialog's tick shows the model, which the handler folds a message
    // into before it takes the dialog's lock.
    const auto handled = [&](const wchar_t* file) {
        WriteBytes(first, FrameBytes(PipeMessage(Code::RestoringFile, wxString(file))));
        return WaitUntil([&] {
            now += 250;
            PumpWindowThreads();
            return window->Control(IDC_RESTORING_FILE)->text == file;
        });
    };
    // Past the greeting.
    ASSERT_TRUE(handled(L"C:\\a.txt"));
    {
        MutexLock held(RestoreProgressLock());
        ASSERT_TRUE(handled(L"C:\\held.txt"));
        EXPECT_FALSE(StopShellPipeClient());
        EXPECT_TRUE(ShellPipeThreadStuck());
        // The process has one pipe loop, which that thread still runs.
        StartShellPipeClient();
        EXPECT_EQ(GetShellPipeQueue(), nullptr);
    }
    EXPECT_TRUE(WaitUntil([] { return !ShellPipeThreadStuck(); }));

    StartShellPipeClient();
    HANDLE second = Listen();
    Serve(second);
    Announce(4);
    EXPECT_EQ(AnnouncedRestore(second), 4);

    window->Click(IDC_CLOSE_PROGRESS);
    PumpWindowThreads();
    EXPECT_EQ(CountWindowThreads(), 0u);
    SetHeadlessWindowThreads(false);
    SetTickCount64Source({});
}

} // namespace
