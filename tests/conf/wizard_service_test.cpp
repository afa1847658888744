// The set-up wizard end to end, as a new user meets it: the wizard in a
// real window, driven by clicks and keys, talks only through the pipe to
// the service host of the build, which logs in to the reference server,
// fetches the account's configuration, measures the bandwidth and takes
// the user's choices; then the service runs the first backup, and what it
// sent restores byte for byte.
#include "conf/app/config_wizard.h"
#include "conf/app/tavro_configuration.h"
#include "conf/selection/set_list.h"
#include "conf/wizard/bandwidth_test_page.h"
#include "conf/wizard/encryption_page.h"
#include "conf/wizard/login_wizard_page.h"
#include "conf/wizard/sets_page.h"
#include "conf/wizard/wizard_final_page.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/conf/support/real_service_fixture.h"
#include "tests/conf/support/wizard_driver.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <map>

namespace {

using namespace std::chrono_literals;

// The files of the folder the account's backup set holds.
const std::map<std::string, std::string> kFiles = {
    {"notes.txt", "first backup\n"},
    {"sub/table.csv", "a,b\n1,2\n"},
    {"blob.bin", std::string("\0\x01\xfe\xff", 4) + std::string(70000, 'x')},
};

class WizardServiceTest : public RealServiceTest {
protected:
    void SetUp() override
    {
        RealServiceTest::SetUp();
        SetPrompter(&driver);
        // A new account: its machine has chosen no encryption yet, and the
        // server's configuration for it holds one set over C:\data.
        server->WriteAccount(QualifyUsername(L"ann"), "\"quota\": 1000000, \"used\": 0");
        server->Write("config.json",
                      "{\"sets\": [{\"rowid\": 1, \"guid\": \"9b2e4f61-3c8a-4d07-a5e9-1f6b0c7d2a48\", \"name\": "
                      "\"Data\", \"user\": 1, \"selected\": 1}],"
                      " \"fsitems\": [{\"set_id\": 1, \"include\": 7, \"folder\": \"C:\\\\data\"}]}");
        for (const auto& [name, contents] : kFiles)
            root.WriteFile("data/" + name, contents);
        daemon = StartProgram(ProgramPath("../vantorfilter"), {}, &daemonErrors);
        ASSERT_GT(daemon, 0);
        StartService();
        ASSERT_TRUE(ConnectPipeToService());
    }

    void TearDown() override
    {
        if (HasFailure())
            std::printf("prompts:\n%s\n", ::testing::PrintToString(driver.Prompts()).c_str());
        RealServiceTest::TearDown();
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            WaitProgram(daemon, daemonErrors);
        }
    }

    // Clicks into field and types text on the keyboard.
    static bool Type(wxTextCtrl* field, const std::string& text)
    {
        if (!Click(field))
            return false;
        wxUIActionSimulator().Text(text.c_str());
        return Pump([&] { return field->GetValue() == text; }, 10s);
    }

    WizardDriver driver;
    pid_t daemon = -1;
    int daemonErrors = -1;
};

TEST_F(WizardServiceTest, TheWizardSetsUpTheClientAndTheServiceRunsItsFirstBackup)
{
    std::unique_ptr<ServiceClient> events;
    const bool opened = driver.Run([&](ConfigWizard& wizard) {
        LoginWizardPage* login = wizard.GetLoginPage();
        ASSERT_TRUE(Type(login->GetUserNameField(), "ann"));
        ASSERT_TRUE(Type(login->GetPasswordField(), "secret"));
        // The log-in goes through the service to the server and back.
        ASSERT_TRUE(Next(wizard, 60s));
        ASSERT_EQ(PageName(wizard), "EncryptionPage");
        Click(wizard.GetEncryptionPage()->GetDefaultKeyOption());
        ASSERT_TRUE(Pump([&] { return wizard.GetEncryptionPage()->GetDefaultKeyOption()->GetValue(); }));
        ASSERT_TRUE(Next(wizard));
        // The loader may still be reading the configuration the log-in fetched.
        ASSERT_TRUE(Pump([&] { return wizard.IsScanDone() && wizard.GetNextButton()->IsEnabled(); }, 60s));
        if (PageName(wizard) == "ScanPage") {
            ASSERT_TRUE(Next(wizard));
        }
        ASSERT_EQ(PageName(wizard), "SetsPage");
        SetList* sets = wizard.GetSetsPage()->GetSetList();
        ASSERT_TRUE(sets);
        ASSERT_EQ(sets->GetItemCount(), 1);
        EXPECT_EQ(sets->GetItemText(0), "Data");
        ASSERT_TRUE(Next(wizard));
        ASSERT_EQ(PageName(wizard), "BandwidthTestPage");
        BandwidthTestPage* bandwidth = wizard.GetBandwidthTestPage();
        std::unique_ptr<ServiceClient> test = Connect();
        ASSERT_TRUE(test);
        const auto clicked = std::chrono::steady_clock::now();
        Click(bandwidth->GetStartStopButton());
        // The service uploads to the reference server; Next comes back with success.
        ASSERT_TRUE(Pump([&] { return bandwidth->IsResultShown(); }, 120s));
        const auto shown = std::chrono::steady_clock::now();
        const std::unique_ptr<PipeMessage> started = test->ReadEvent(PipeMessageCode::BandwidthTestStart);
        ASSERT_TRUE(started);
        // Every byte of the test went within the time from the click to the
        // result: the rate is no lower than that, however long the wizard
        // ran before.
        const double seconds = std::chrono::duration<double>(shown - clicked).count();
        const double lowest = double(started->value64) * 8 / seconds;
        EXPECT_GE(double(GetBandwidth()), lowest * 0.99) << started->value64 << " bytes in " << seconds << " s";
        ASSERT_TRUE(Pump([&] { return wizard.GetNextButton()->IsEnabled(); }));
        ASSERT_TRUE(Next(wizard));
        ASSERT_EQ(PageName(wizard), "SpeedSliderPage");
        ASSERT_TRUE(Next(wizard));
        ASSERT_EQ(PageName(wizard), "WizardFinalPage");
        Click(wizard.GetFinalPage()->GetBackupOption());
        ASSERT_TRUE(Pump([&] { return wizard.GetFinalPage()->IsBackupSelected(); }));
        // A client of the pipe that sees the backup Finish starts.
        events = Connect();
        ASSERT_TRUE(events);
        Click(wizard.GetNextButton());
        ASSERT_TRUE(Pump([&] { return !wizard.IsShown(); }));
    });
    EXPECT_FALSE(opened);
    EXPECT_EQ(driver.Prompts(), std::vector<std::string>{});
    EXPECT_TRUE(GetConfigured());
    EXPECT_EQ(GetEncryptionType(), 0);
    ASSERT_TRUE(events);
    const std::unique_ptr<PipeMessage> stop = events->ReadEvent(PipeMessageCode::BackupStop);
    ASSERT_TRUE(stop) << "no backup ended";
    EXPECT_EQ(stop->value, 0);

    const ProgramResult restore =
        RunProgram(ProgramPath("../main_job"), {"restore", root.Posix("data"), root.Posix("restored")});
    ASSERT_EQ(restore.exitCode, 0) << restore.errorOutput;
    for (const auto& [name, contents] : kFiles)
        EXPECT_EQ(root.ReadFile("restored/" + name), contents) << name;
}

} // namespace
