// The log-in dialog driven by clicks: its checks of the two fields, the
// automatic log-in box, and with the splash screen one log-in per press and
// the failure shown.
#include "client/settings/option_accessors.h"
#include "conf/app/error_dialog.h"
#include "conf/app/login_dialog.h"
#include "conf/app/splash_screen.h"
#include "conf/app/tavro_configuration.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/modal_driver.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

namespace {

using namespace std::chrono_literals;

// An empty user name is refused before an empty password. Each refusal shows one message, leaves
// the dialog modal and puts the focus in the field at fault. Two blanks count as a password and
// come back untrimmed.
TEST_F(ConfTest, LogInAsksForTheUserNameFirstThenThePasswordAndTakesBlanks)
{
    LoginDialog dialog(nullptr);
    wxWindow* login = dialog.FindWindow(LoginDialog::LoginButtonId);
    auto* user = FindNamed<wxTextCtrl>(&dialog, "username");
    auto* password = FindNamed<wxTextCtrl>(&dialog, "password");
    ASSERT_TRUE(login && user && password);
    EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD));
    // The lambda runs while the dialog is modal. A failed ASSERT inside it returns from the lambda
    // alone, so the checks after it still run.
    const int result = DriveModal(dialog, [&] {
        ASSERT_TRUE(Click(login));
        ASSERT_TRUE(Pump([&] { return prompter.Prompts().size() == 1; }));
        EXPECT_TRUE(Pump([&] { return wxWindow::FindFocus() == user; }));
        user->SetValue("ann");
        ASSERT_TRUE(Click(login));
        ASSERT_TRUE(Pump([&] { return prompter.Prompts().size() == 2; }));
        EXPECT_TRUE(Pump([&] { return wxWindow::FindFocus() == password; }));
        EXPECT_TRUE(dialog.IsModal());
        password->SetValue("  ");
        ASSERT_TRUE(Click(login));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
    // The whole list is compared, so a third message about the blank password would fail here.
    EXPECT_EQ(prompter.Prompts(), (std::vector<std::string>{"message t1244|t1245", "message t1246|t1247"}));
    EXPECT_EQ(dialog.GetUsername(), "ann");
    EXPECT_EQ(dialog.GetPassword(), "  ");
}

// The third case is a retry: "wrong" has five characters, so a selection of 5 means that typing
// replaces the whole password.
TEST_F(ConfTest, LogInOpensInTheFirstEmptyFieldOrOnARetrysPasswordSelected)
{
    const struct {
        const char* user;
        const char* password;
        const char* focused;
        long selected;
    } cases[] = {
        {"", "", "username", 0},
        {"ann", "", "password", 0},
        {"ann", "wrong", "password", 5},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string(test.user) + "|" + test.password);
        LoginDialog dialog(nullptr);
        dialog.SetUsername(test.user);
        dialog.SetPassword(test.password);
        auto* field = FindNamed<wxTextCtrl>(&dialog, test.focused);
        DriveModal(dialog, [&] {
            // The selection is read once the field has the focus, since it may be made as the
            // focus arrives.
            ASSERT_TRUE(Pump([&] { return wxWindow::FindFocus() == field; }));
            long from = 0;
            long to = 0;
            field->GetSelection(&from, &to);
            EXPECT_EQ(to - from, test.selected);
        });
    }
}

TEST_F(ConfTest, TheKeyboardAloneLogsIn)
{
    LoginDialog dialog(nullptr);
    auto* user = FindNamed<wxTextCtrl>(&dialog, "username");
    auto* password = FindNamed<wxTextCtrl>(&dialog, "password");
    const int result = DriveModal(dialog, [&] {
        ASSERT_TRUE(PressKey(user, 'a'));
        wxUIActionSimulator().Text("nn");
        ASSERT_TRUE(PressKey(user, WXK_TAB));
        ASSERT_TRUE(PressKey(password, 'p'));
        wxUIActionSimulator().Text("w");
        // Simulated keys arrive through the event loop. Return has to wait for both letters, or
        // the dialog could be accepted with "p" alone.
        ASSERT_TRUE(Pump([&] { return password->GetValue() == "pw"; }));
        ASSERT_TRUE(PressKey(password, WXK_RETURN));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetUsername(), "ann");
    EXPECT_EQ(dialog.GetPassword(), "pw");
}

// The setting is read after each click while the dialog is still open. From false, three clicks
// give true, false, true, so the final true differs from the start and shows that cancelling does
// not roll it back.
TEST_F(ConfTest, AutomaticLogInFollowsTheBoxAtOnceEvenWhenTheDialogIsClosed)
{
    SetAutoLogin(false);
    LoginDialog dialog(nullptr);
    auto* box = dynamic_cast<wxCheckBox*>(dialog.FindWindow(LoginDialog::AutoLoginId));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->GetValue());
    const int result = DriveModal(dialog, [&] {
        for (const bool expected : {true, false, true}) {
            ASSERT_TRUE(Click(box));
            ASSERT_TRUE(Pump([&] { return GetAutoLogin() == expected; })) << expected;
        }
        // The close box.
        dialog.Close();
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(GetAutoLogin());
}

// Drives the first log-in dialog by hand; every other dialog is recorded
// and answered from the script.
class DrivingPrompter : public RecordingPrompter {
public:
    // The script is moved out and the member cleared before the dialog runs. Dialogs raised
    // meanwhile, and later log-in dialogs, then go to the recorder. The explicit null is needed
    // because a moved-from std::function need not be empty.
    int ShowModal(wxDialog& dialog) override
    {
        auto* login = dynamic_cast<LoginDialog*>(&dialog);
        if (!login || !drive)
            return RecordingPrompter::ShowModal(dialog);
        const auto script = std::move(drive);
        drive = nullptr;
        return DriveModal(dialog, [&] { script(*login); });
    }
    // Must be set before the first log-in dialog is shown; it is used once.
    std::function<void(LoginDialog&)> drive;
};

// The splash screen asks for the password, sends it to the fake service, shows the error for
// result 4 and asks again; Cancel there ends it.
TEST_F(ConfTest, SplashScreenSendsOneLogInForADoublePressAndShowsItsFailure)
{
    SetConfigured();
    SetUsername("ann");
    SetAutoLogin(false);
    // The fake service never takes a shadow-copy scan up.
    SetState(L"vss_scan", 0);
    FakeService service;
    service.SetLoginResult(4);
    service.Start();
    ASSERT_TRUE(ConnectPipeToService());
    DrivingPrompter driver;
    SetPrompter(&driver);
    driver.drive = [](LoginDialog& dialog) {
        FindNamed<wxTextCtrl>(&dialog, "password")->SetValue("pw");
        wxWindow* login = dialog.FindWindow(LoginDialog::LoginButtonId);
        wxUIActionSimulator mouse;
        mouse.MouseMove(login->GetScreenPosition() + login->GetSize() / 2);
        // Two presses in a row; the second must not send a second log-in.
        mouse.MouseDblClick();
        Pump([&] { return !dialog.IsModal(); });
    };
    // The error (OK), then Cancel at the second log-in.
    driver.Answer({wxID_OK, wxID_CANCEL});
    auto* splash = new SplashScreen(GetConfigurationApp());
    splash->Show();
    wxTheApp->SetTopWindow(splash);
    splash->StartLoader();
    // The splash screen goes away after the second log-in is cancelled, so by then the service's
    // lines and the prompts are complete.
    ASSERT_TRUE(Pump([&] { return FindTopLevel<SplashScreen>() == nullptr; }));
    EXPECT_EQ(service.ReceivedFromUtility("login "), std::vector<std::string>{"login ann|pw"});
    // The first log-in dialog is driven by the script and never recorded, which leaves the error
    // and the second log-in.
    ASSERT_EQ(driver.Prompts().size(), 2u);
    EXPECT_EQ(driver.Prompts()[0], "dialog ErrorDialog|t1367[t1002]");
    EXPECT_EQ(driver.Prompts()[1], "dialog LoginDialog|t1375[t1002]");
    GetConfigurationApp().StopPipeThread();
    service.Stop();
}

} // namespace
