// The wait for a restore request against a fake service: the progress it
// broadcasts moves the gauge, scaled to fit; the dialog ends by itself once
// the request's row, written here with the sqlite3 program as the service
// would, has an end time; Cancel asks the service to stop, once.
#include "conf/app/tavro_configuration.h"
#include "conf/panels/wait_for_restore_dlg.h"
#include "platform/drives/drive_map.h"
#include "runtime/folders/data_files.h"
#include "runtime/results/result_codes.h"
#include "stores/state/state_database.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/stores/sqlite_cli.h"

#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class WaitForRestoreDlgTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        // The utility's main window, which gets its own copy of every pipe
        // event: without it the dialog would be the top window and get two.
        wxTheApp->SetTopWindow(new wxFrame(nullptr, wxID_ANY, "main"));
        ASSERT_TRUE(PrepareStateDb());
        ASSERT_NO_FATAL_FAILURE(NewRequest());
        service.Start();
        ASSERT_TRUE(ConnectPipeToService());
    }
    void TearDown() override
    {
        ConfTest::TearDown();
        service.Stop();
    }

    void NewRequest()
    {
        restoreId = RestoresDb().RequestRestore(
            {RestoreFile(L"C:\\data\\a.txt", L"C:\\out\\a.txt", 5, true, 0, 1700000000, 0)}, wxString(), wxString(),
            wxString(), DWORD(getuid()));
        ASSERT_GT(restoreId, 0);
    }

    std::unique_ptr<WaitForRestoreDlg> MakeDialog()
    {
        return std::make_unique<WaitForRestoreDlg>(nullptr, *GetConfigurationApp().GetPipeThread(), restoreId,
                                                   "Verify", "Restoring files to verify");
    }

    // What the service would write when the request ends.
    void EndRequest(const std::string& result)
    {
        std::string stateDb;
        ASSERT_TRUE(ToPosixPath(GetDataFilePath(0).ToStdWstring(), stateDb));
        SqliteOutput(stateDb, "UPDATE restores SET end_time = 1700000100, result = " + result +
                                  " WHERE restore_id = " + std::to_string(restoreId) + ";\n");
    }

    // The restore starts and stops sent since the last call.
    std::vector<std::string> NewStartsAndStops()
    {
        std::vector<std::string> found;
        for (const std::string& text : service.ReceivedFromUtility("plain 5"))
            if (text == "plain 51" || text == "plain 52")
                found.push_back(text);
        found.erase(found.begin(), found.begin() + std::ptrdiff_t(std::min(seen, found.size())));
        seen += found.size();
        return found;
    }

    FakeService service;
    std::int64_t restoreId = -1;
    size_t seen = 0;
};

template <typename Window>
Window* FindChild(wxWindow* parent)
{
    for (wxWindow* child : parent->GetChildren())
        if (auto* found = dynamic_cast<Window*>(child))
            return found;
    return nullptr;
}

TEST_F(WaitForRestoreDlgTest, AnnouncesTheRequestAndScalesTheProgressToTheGauge)
{
    auto dialog = MakeDialog();
    auto* gauge = FindChild<wxGauge>(dialog.get());
    ASSERT_TRUE(gauge);
    ASSERT_TRUE(service.WaitFor("plain 51"));
    EXPECT_EQ(service.Details().back(), "plain 51 0 " + std::to_string(restoreId));

    const auto send = [&](PipeMessageCode code, std::int64_t value, const wxString& text = wxString()) {
        PipeMessage message(code, value);
        message.text = text;
        service.Send(message);
    };
    const auto fileText = [&] {
        for (wxWindow* child : dialog->GetChildren())
            if (auto* label = dynamic_cast<wxStaticText*>(child); label && label->GetLabel() != "Restoring files to verify")
                return label->GetLabel();
        return wxString("?");
    };
    // Progress before any total: nothing to scale it by.
    send(PipeMessageCode::RestoreProgress, 1000);
    send(PipeMessageCode::RestoringFile, 0, "C:\\data\\a.txt");
    ASSERT_TRUE(Pump([&] { return fileText() == "C:\\data\\a.txt"; }));
    EXPECT_EQ(gauge->GetRange(), 0);
    EXPECT_EQ(gauge->GetValue(), 0);

    struct Step {
        PipeMessageCode code;
        std::int64_t value;
        int range;
        int gaugeValue;
    };
    const Step steps[] = {
        {PipeMessageCode::RestoreStart, 0, 0, 0},
        {PipeMessageCode::RestoreTotal, 6000000000, 1500000000, 0},
        {PipeMessageCode::RestoreProgress, 4000000000, 1500000000, 1000000000},
        {PipeMessageCode::RestoreTotalAdd, 2000000000, 2000000000, 1000000000},
        {PipeMessageCode::RestoreProgress, 4000, 2000000000, 1000001000},
        {PipeMessageCode::RestoreTotal, 2000, 2000, 2000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(int(step.code));
        send(step.code, step.value);
        // A file event behind each step tells when the step has arrived.
        send(PipeMessageCode::RestoringFileDone, 0);
        ASSERT_TRUE(Pump([&] { return fileText().empty(); }));
        EXPECT_EQ(gauge->GetRange(), step.range);
        EXPECT_EQ(gauge->GetValue(), step.gaugeValue);
        send(PipeMessageCode::RestoringFile, 0, "C:\\data\\a.txt");
        ASSERT_TRUE(Pump([&] { return fileText() == "C:\\data\\a.txt"; }));
    }
}

TEST_F(WaitForRestoreDlgTest, EndsOnceTheRequestHasAnEndTimeWithItsStoredResult)
{
    const std::pair<std::string, std::int32_t> cases[] = {{"NULL", 0}, {"-35", -35}};
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        ASSERT_NO_FATAL_FAILURE(NewRequest());
        auto dialog = MakeDialog();
        const int shown = DriveModal(*dialog, [&] {
            // Polled without an end time: still waiting, result unknown yet.
            ASSERT_TRUE(Pump([&] { return dialog->GetResult() == -1; }));
            EXPECT_TRUE(dialog->IsModal());
            ASSERT_NO_FATAL_FAILURE(EndRequest(stored));
            EXPECT_TRUE(Pump([&] { return !dialog->IsModal(); }));
        });
        EXPECT_EQ(shown, wxID_OK);
        EXPECT_EQ(dialog->GetResult(), expected);
        EXPECT_EQ(NewStartsAndStops(), std::vector<std::string>{"plain 51"});
    }
}

TEST_F(WaitForRestoreDlgTest, CancelAsksTheServiceToStopOnceAndKeepsTheCancelResult)
{
    for (const bool fromTitleBar : {false, true}) {
        SCOPED_TRACE(fromTitleBar);
        ASSERT_NO_FATAL_FAILURE(NewRequest());
        auto dialog = MakeDialog();
        const int shown = DriveModal(*dialog, [&] {
            if (fromTitleBar)
                dialog->Close();
            else
                ASSERT_TRUE(Click(dialog->FindWindow(wxID_CANCEL)));
            ASSERT_TRUE(Pump([&] { return !dialog->IsModal(); }));
        });
        EXPECT_EQ(shown, wxID_CANCEL);
        EXPECT_EQ(dialog->GetResult(), CancelCode::User);
        // The service finishing afterwards changes nothing.
        ASSERT_NO_FATAL_FAILURE(EndRequest("0"));
        PumpFor(600ms);
        EXPECT_EQ(dialog->GetResult(), CancelCode::User);
        EXPECT_EQ(NewStartsAndStops(), (std::vector<std::string>{"plain 51", "plain 52"}));
    }
}

} // namespace
