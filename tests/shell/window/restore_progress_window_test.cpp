// Dialog 136 under the real toolkit, fed by a service of the test's own
// over the real pipe through the extension's pipe connection, with the
// test branding module ("t<id>" texts).
#include "client/desktop/wx_window_backend.h"
#include "client/text/status_texts.h"
#include "runtime/pipe/pipe_thread.h"
#include "shell/core/restore_progress_dialog.h"
#include "shell/core/shell_module_references.h"
#include "shell/core/shell_pipe_connection.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/uiaction.h>

#include <algorithm>

// The module's reference object and its pipe thread, as the module keeps
// them.
void AddShellModuleReference() {}
void ReleaseShellModuleReference() {}

namespace {

class TestShellPipeThread : public PipeThread {
protected:
    // The connection registers itself with the thread, which deletes it.
    void CreateConnections() override { (new ShellPipeClientConnection(this))->Open(); }
};

TestShellPipeThread* pipeThread = nullptr;

} // namespace

BroadcastQueue* GetShellPipeQueue()
{
    return pipeThread ? &pipeThread->GetBroadcastQueue() : nullptr;
}

namespace {

using Code = PipeMessageCode;

class RestoreProgressWindow : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        InstallWxWindowBackend();
        service.Start();
        pipeThread = new TestShellPipeThread;
        ASSERT_EQ(pipeThread->Run(), wxTHREAD_NO_ERROR);
        ASSERT_TRUE(Pump([this] { return ShellPipeConnected() && service.ConnectedClients() == 1; }));
    }
    void TearDown() override
    {
        if (wxDialog* dialog = Dialog136())
            dialog->Close();
        EXPECT_TRUE(Pump([] { return Dialog136() == nullptr; }));
        pipeThread->GetLoop().Quit();
        pipeThread->Wait();
        delete pipeThread;
        pipeThread = nullptr;
        service.Stop();
        DestroyTopLevelWindows();
        ConfTest::TearDown();
    }

    // The dialog's window, shown or not.
    static wxDialog* Dialog136()
    {
        for (wxWindow* window : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(window);
            if (dialog && !dialog->IsBeingDeleted() && dialog->GetTitle() == "t1725")
                return dialog;
        }
        return nullptr;
    }
    // A namespace restore announced; true once its dialog is shown.
    bool AnnounceAndShow()
    {
        ShowRestoreProgressDialog();
        return Pump([] { return Dialog136() && Dialog136()->IsShown(); });
    }
    static bool Click(int id)
    {
        auto* button = wxDynamicCast(Dialog136()->FindWindow(id), wxButton);
        if (!button)
            return false;
        wxUIActionSimulator mouse;
        const wxPoint target = button->ClientToScreen(wxPoint(button->GetSize().x / 2, button->GetSize().y / 2));
        mouse.MouseMove(target);
        return Pump([&] { return wxGetMousePosition() == target; }) && mouse.MouseClick();
    }
    // The stop requests the service received once everything the
    // extension sent before has arrived: a marker queued behind them is
    // waited for.
    size_t StopsReceived()
    {
        SendShellPipeMessage(std::make_unique<PipeMessage>(Code::RestoreTotal));
        if (!service.WaitFor("plain 53"))
            return size_t(-1);
        const std::vector<std::string> received = service.Received();
        return size_t(std::count(received.begin(), received.end(), "plain 52"));
    }

    FakeService service;
};

TEST_F(RestoreProgressWindow, TheBarShowsAQuarterOfTheBytesAndCancelStopsTheRestoreOnce)
{
    ASSERT_TRUE(AnnounceAndShow());
    for (const PipeMessage& message : {PipeMessage(Code::RestoreStart), PipeMessage(Code::RestoreTotal, std::int64_t(1000)),
                                       PipeMessage(Code::RestoringFile, wxString("C:\\docs\\a.txt")),
                                       PipeMessage(Code::RestoreProgress, std::int64_t(250), 250)})
        service.Send(message);
    auto* bar = wxDynamicCast(Dialog136()->FindWindow(IDC_RESTORE_PROGRESS_BAR), wxGauge);
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(Pump([bar] { return bar->GetValue() == 62; }));
    EXPECT_EQ(Dialog136()->FindWindow(IDC_RESTORING_FILE)->GetLabel(), "C:\\docs\\a.txt");
    EXPECT_EQ(Dialog136()->FindWindow(IDC_RESTORE_TIME_LEFT)->GetLabel(), "t1084");

    // 62 of 250: on the row where the toolkit draws the bar, filled at a
    // fifth of it, empty at two fifths as at its end.
    const wxImage image = Capture(Dialog136());
    const wxRect place = bar->GetRect();
    const auto at = [&](int tenths, int y) { return PixelText(image, place.x + place.width * tenths / 10, y); };
    int row = place.y;
    while (row < place.GetBottom() && at(2, row) == at(9, row))
        ++row;
    ASSERT_LT(row, place.GetBottom()) << "no fill drawn";
    EXPECT_EQ(at(4, row), at(9, row));

    ASSERT_TRUE(Click(IDCANCEL));
    EXPECT_TRUE(Pump([] { return Dialog136() == nullptr; }));
    EXPECT_EQ(StopsReceived(), 1u);
}

TEST_F(RestoreProgressWindow, CloseAndTheCloseBoxLeaveTheRestoreAndAFailureOfTheNextIsReported)
{
    ASSERT_TRUE(AnnounceAndShow());
    service.Send(PipeMessage(Code::RestoreStart));
    ASSERT_TRUE(Click(IDC_CLOSE_PROGRESS));
    EXPECT_TRUE(Pump([] { return Dialog136() == nullptr; }));
    ASSERT_TRUE(AnnounceAndShow());
    Dialog136()->Close();
    EXPECT_TRUE(Pump([] { return Dialog136() == nullptr; }));
    EXPECT_EQ(StopsReceived(), 0u);

    ASSERT_TRUE(AnnounceAndShow());
    service.Send(PipeMessage(Code::RestoreStop, std::int32_t(-9)));
    EXPECT_TRUE(Pump([] { return Dialog136() == nullptr; }));
    const wxString text = GetStatusDescription(-9) + " (" + GetStatusText(-9) + ")";
    EXPECT_EQ(prompter.Prompts(), std::vector<std::string>{"message t1724|" + text.utf8_string()});
}

} // namespace
