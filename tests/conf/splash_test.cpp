// The splash screen with its real loader over the test machine's files and
// a fake service on the pipe: when the main window opens, the log-in
// questions, and a close during loading.
#include "client/settings/option_accessors.h"
#include "conf/app/login_dialog.h"
#include "conf/app/main_frame.h"
#include "conf/app/splash_screen.h"
#include "conf/app/tavro_configuration.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/modal_driver.h"

#include <wx/frame.h>
#include <wx/textctrl.h>

namespace {

using namespace std::chrono_literals;

// Each test starts from a configured client with the user name "ann". The service is not started
// in SetUp, so a test that needs a log-in answer sets the result and calls StartService before
// showing the splash screen.
class SplashTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        SetConfigured();
        SetUsername("ann");
    }
    void TearDown() override
    {
        ConfTest::TearDown();
        // Stopped last, so the fake service is still there while the base class tears down.
        service.Stop();
    }
    // The fake service never takes a shadow-copy scan up, so the loader
    // would wait at it: tests of the log-in ask for none.
    void SkipShadowCopyScan() { SetState(L"vss_scan", 0); }
    // Returns void because ASSERT_TRUE can only be used in a function without a return value.
    void StartService()
    {
        service.Start();
        ASSERT_TRUE(ConnectPipeToService());
    }
    SplashScreen* ShowSplash()
    {
        splash = new SplashScreen(GetConfigurationApp());
        splash->Show();
        // The loader's stages go to the application's top window, so the splash screen must be
        // that window before the loader starts.
        wxTheApp->SetTopWindow(splash);
        splash->StartLoader();
        return splash;
    }

    FakeService service;
    // Not owned here. Once the window has been destroyed this pointer dangles, so tests look for a
    // SplashScreen among the top-level windows to learn whether it is gone.
    SplashScreen* splash = nullptr;
};

TEST_F(SplashTest, TheTitleFitsItsWindowBesideTheTitleBarsButtons)
{
    splash = new SplashScreen(GetConfigurationApp());
    // The title is measured in bold, and 100 pixels are kept beside it for the title bar's
    // buttons.
    const wxFont bold = splash->GetFont().Bold();
    int title = 0;
    splash->GetTextExtent(splash->GetTitle(), &title, nullptr, nullptr, nullptr, &bold);
    EXPECT_GE(splash->GetSize().x, title + 100);
}

TEST_F(SplashTest, MainWindowOpensOnlyAfterStagesOneThreeAndFiveInAnyOrder)
{
    const std::vector<std::vector<int>> orders{{1, 3, 5}, {5, 3, 1}, {3, 5, 1}, {5, 1, 3}};
    for (const auto& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        // The loader's own stages go to another top window; the test sends them.
        auto* elsewhere = new wxFrame(nullptr, wxID_ANY, "elsewhere");
        splash = new SplashScreen(GetConfigurationApp());
        wxTheApp->SetTopWindow(elsewhere);
        splash->StartLoader();
        // The stages are sent only once the loader has delivered the selected files.
        ASSERT_TRUE(Pump([&] { return splash->GetSelectedFiles() != nullptr; }));
        for (size_t i = 0; i < order.size(); ++i) {
            // Checked before each stage, so with {5, 3, 1} the main window must still be missing
            // after 5 and after 3.
            EXPECT_EQ(FindTopLevel<MainFrame>(), nullptr);
            wxSplashProgressEvent stage(order[i]);
            // ProcessEvent runs the handler before it returns, so the result can be checked
            // without pumping events.
            splash->GetEventHandler()->ProcessEvent(stage);
        }
        EXPECT_NE(FindTopLevel<MainFrame>(), nullptr);
        EXPECT_EQ(splash->GetSelectedFiles(), nullptr);
        // The main window of this round has to go, or the next order would find it before its
        // first stage.
        DestroyTopLevelWindows();
    }
}

TEST_F(SplashTest, AutomaticLogInWithTheServiceStoppedSaysSoThenOpensTheMainWindow)
{
    SetAutoLogin(true);
    bool toldServiceStopped = false;
    // The label is looked up while the dialog is still open, and only the answer is kept for the
    // check after the pump.
    prompter.OnDialog([&](wxDialog& dialog) {
        toldServiceStopped = FindLabelled(&dialog, "t1368[t1482[t1002]|t1483[t1556]]") != nullptr;
    });
    ShowSplash();
    EXPECT_TRUE(Pump([] { return FindTopLevel<MainFrame>() != nullptr; }));
    EXPECT_EQ(prompter.Prompts(), std::vector<std::string>{"dialog ErrorDialog|t1367[t1002]"});
    EXPECT_TRUE(toldServiceStopped);
}

TEST_F(SplashTest, WrongPasswordShowsTheErrorThenAsksAgain)
{
    SetAutoLogin(false);
    service.SetLoginResult(4);
    SkipShadowCopyScan();
    StartService();
    int logins = 0;
    prompter.OnDialog([&](wxDialog& dialog) {
        auto* login = dynamic_cast<LoginDialog*>(&dialog);
        // The error dialog is no LoginDialog, so it leaves the count alone and the second log-in
        // takes the other branch.
        if (login && logins++ == 0) {
            EXPECT_EQ(login->GetUsername(), "ann");
            EXPECT_EQ(login->GetPassword(), "");
            FindNamed<wxTextCtrl>(login, "username")->SetValue("bob");
            FindNamed<wxTextCtrl>(login, "password")->SetValue("wrong");
        } else if (login) {
            // What was typed comes back to be mended.
            EXPECT_EQ(login->GetUsername(), "bob");
            EXPECT_EQ(login->GetPassword(), "wrong");
        }
    });
    // Log in (OK), the error (OK), then Cancel the second log-in.
    prompter.Answer({wxID_OK, wxID_OK, wxID_CANCEL});
    ShowSplash();
    // Waiting for both conditions makes the indexing of three prompts below valid and shows that
    // cancelling ended the splash screen.
    ASSERT_TRUE(Pump([&] { return prompter.Prompts().size() >= 3 && FindTopLevel<SplashScreen>() == nullptr; }));
    EXPECT_TRUE(service.WaitFor("login bob|wrong"));
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix
    // whatever title follows.
    EXPECT_EQ(prompter.Prompts()[0].rfind("dialog LoginDialog|", 0), 0u);
    EXPECT_EQ(prompter.Prompts()[1].rfind("dialog ErrorDialog|", 0), 0u);
    EXPECT_EQ(prompter.Prompts()[2].rfind("dialog LoginDialog|", 0), 0u);
    EXPECT_EQ(FindTopLevel<MainFrame>(), nullptr);
}

TEST_F(SplashTest, EncryptionChoiceCancelledEndsTheSplashScreen)
{
    SetAutoLogin(true);
    service.SetLoginResult(0, -1, 0, 2);
    SkipShadowCopyScan();
    StartService();
    prompter.Answer({wxID_CANCEL});
    ShowSplash();
    ASSERT_TRUE(Pump([&] { return FindTopLevel<SplashScreen>() == nullptr; }));
    // With automatic log-in no LoginDialog comes first, so the encryption question is the only
    // prompt; the size is asserted before the first one is read.
    ASSERT_EQ(prompter.Prompts().size(), 1u);
    EXPECT_EQ(prompter.Prompts()[0].rfind("dialog EncryptionDialog|", 0), 0u);
    EXPECT_EQ(FindTopLevel<MainFrame>(), nullptr);
}

TEST_F(SplashTest, CloseBoxDuringLoadingStopsTheLoaderFirst)
{
    SetAutoLogin(true);
    StartService();
    // The service never takes the shadow-copy scan up: the loader waits.
    ShowSplash();
    // Holds the close back until the loader has reached the service, so it really happens in the
    // middle of loading.
    ASSERT_TRUE(service.WaitFor("plain 84"));
    EXPECT_EQ(GetState(L"vss_scanning"), 1);
    ASSERT_TRUE(splash->HasLoader());
    EXPECT_TRUE(splash->Close());
    // Close has only scheduled the window's deletion, so the pointer can still be read here; the
    // pump below lets the deletion happen.
    EXPECT_FALSE(splash->HasLoader());
    EXPECT_EQ(splash->GetConfigurationStore(), nullptr);
    EXPECT_TRUE(Pump([] { return FindTopLevel<SplashScreen>() == nullptr; }));
    EXPECT_EQ(FindTopLevel<MainFrame>(), nullptr);
}

} // namespace
