// The set-up wizard run modally as start-up runs it, against the fake
// service on the pipe and the splash screen's real loader, and driven by
// clicks on its buttons: the page chain by log-in result, the log-in's
// refusals, and what finishing sends and saves.
#include "client/settings/option_accessors.h"
#include "conf/app/config_wizard.h"
#include "conf/app/hyper_link.h"
#include "conf/app/passphrase_field.h"
#include "conf/app/splash_screen.h"
#include "conf/app/tavro_configuration.h"
#include "conf/app/main_frame.h"
#include "conf/wizard/bandwidth_test_page.h"
#include "conf/wizard/encryption_key_page.h"
#include "conf/wizard/encryption_page.h"
#include "conf/selection/set_list.h"
#include "conf/selection/set_list_pane.h"
#include "conf/wizard/sets_page.h"
#include "conf/wizard/login_wizard_page.h"
#include "conf/wizard/wizard_final_page.h"
#include "runtime/settings/state_keys.h"
#include "runtime/settings/user_info.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/wizard_fixture.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// Only the top bit is set, which as a signed 32-bit number is -2147483648. Given as the encryption
// type of a log-in, it leads straight to the key page, past the choice of encryption.
constexpr std::int32_t UserKeyMissing = std::int32_t(0x80000000);
// "secret" as the service's key: its UTF-16 code units, little-endian.
const char SecretKeyHex[] = "730065006300720065007400";

using WizardTest = WizardFixture;

// Each case records three page names: where the log-in leads, where Next leads from there, and
// where Back returns to. For types 0 and 1 Back from the sets page lands on the log-in page, not
// on the scan page that was passed on the way; for the others it returns to the page where the
// user made a choice.
TEST_F(WizardTest, PageChainFollowsTheLoginResult)
{
    const struct {
        std::int32_t encryptionType;
        std::vector<int> answers;
        // After the log-in, at the sets page, and back from it.
        std::vector<std::string> pages;
    } cases[] = {
        {0, {}, {"ScanPage", "SetsPage", "LoginWizardPage"}},
        {1, {}, {"ScanPage", "SetsPage", "LoginWizardPage"}},
        {2, {}, {"EncryptionPage", "SetsPage", "EncryptionPage"}},
        // The key-missing message (OK), no key file (No), the key confirmed (Yes).
        {UserKeyMissing, {wxID_OK, wxID_NO, wxID_YES}, {"EncryptionKeyPage", "SetsPage", "EncryptionKeyPage"}},
    };
    StartService(0);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.encryptionType);
        service.SetLoginResult(0, -1, 0, test.encryptionType);
        driver.Answer(test.answers);
        std::vector<std::string> pages;
        const bool opened = driver.Run([&](ConfigWizard& wizard) {
            // A failed ASSERT inside this lambda leaves only the lambda, and the test goes on
            // after Run. The comparison below still catches it: if Next fails, for example, pages
            // holds one name where three are expected.
            ASSERT_TRUE(LogIn(wizard));
            pages.push_back(PageName(wizard));
            // Only the key page needs input before it can be left. Its No and Yes answers, queued
            // above, are used up by the Next click below.
            if (wizard.GetCurrentPage() == wizard.GetEncryptionKeyPage())
                wizard.GetEncryptionKeyPage()->GetPassphraseField()->SetValue("secret");
            // Leaving the page once the loader is done shows the sets page at once.
            ASSERT_TRUE(Pump([&] { return wizard.IsScanDone() && wizard.GetNextButton()->IsEnabled(); }));
            ASSERT_TRUE(Next(wizard));
            pages.push_back(PageName(wizard));
            ASSERT_TRUE(Back(wizard));
            pages.push_back(PageName(wizard));
        });
        EXPECT_FALSE(opened);
        EXPECT_EQ(pages, test.pages);
        // rfind with position 0 matches at the start of the text only, so this checks the
        // message's first part and leaves the rest of its wording open.
        if (test.encryptionType == UserKeyMissing) {
            EXPECT_EQ(driver.Prompts().front().rfind("message t1239|", 0), 0u);
        }
        // Cancelled: nothing applied.
        EXPECT_FALSE(GetConfigured());
        // Run leaves the wizard's windows in existence, so they are removed here and the next case
        // starts with a fresh wizard.
        DestroyTopLevelWindows();
    }
}

TEST_F(WizardTest, DoubleNextSendsOneLogin)
{
    StartService(1);
    driver.Run([&](ConfigWizard& wizard) {
        wizard.GetLoginPage()->GetPasswordField()->SetValue("pw");
        Click(wizard.GetNextButton());
        // The second click goes in at the pointer's present position, still over Next, before the
        // test waits for any page change. It stands for a user's double click while the first
        // log-in is under way.
        wxUIActionSimulator().MouseClick();
        ASSERT_TRUE(Pump([&] { return PageName(wizard) == "ScanPage"; }));
        // Everything the clicks caused has run once the loader is done.
        ASSERT_TRUE(Pump([&] { return wizard.IsScanDone(); }));
        EXPECT_TRUE(wizard.GetLoginPage()->IsLoggedIn());
    });
    // The messages are counted after the wizard has closed, so a late second log-in would be in
    // the list too and make the count 2.
    const std::vector<std::string> received = service.Received();
    EXPECT_EQ(std::count(received.begin(), received.end(), "login ann|pw"), 1);
}

// The two clicks on Next meet two different refusals. With the password empty the page shows a
// plain message; with the password filled in the log-in gets past that check and fails for want of
// a connection, which brings up an error dialog. Each uses one of the two queued OK answers.
TEST_F(WizardTest, LoginRefusesEmptyFieldsAndReportsTheServiceAway)
{
    // No pipe thread: the service is not connected.
    driver.Answer({wxID_OK, wxID_OK});
    driver.Run([&](ConfigWizard& wizard) {
        LoginWizardPage* page = wizard.GetLoginPage();
        Click(wizard.GetNextButton());
        ASSERT_TRUE(Pump([&] { return driver.Prompts().size() == 1; }));
        EXPECT_EQ(driver.Prompts()[0], "message t1246|t1247");
        page->GetPasswordField()->SetValue("pw");
        Click(wizard.GetNextButton());
        ASSERT_TRUE(Pump([&] { return driver.Prompts().size() == 2; }));
        EXPECT_EQ(driver.Prompts()[1].rfind("dialog ErrorDialog|", 0), 0u);
        // Back to idle: the user can try again.
        EXPECT_EQ(wizard.GetCurrentPage(), page);
        EXPECT_TRUE(page->GetPasswordField()->IsEnabled());
        EXPECT_TRUE(wizard.GetNextButton()->IsEnabled());
        // Idle means a label of exactly 18 spaces, not an empty one, so a comparison with an empty
        // string would fail here.
        EXPECT_EQ(page->GetStatusText()->GetLabel(), wxString(18, ' '));
        EXPECT_FALSE(page->IsLoggedIn());
    });
    // Checked again after Run, so that a third prompt raised while the wizard closes would also be
    // noticed.
    ASSERT_EQ(driver.Prompts().size(), 2u);
}

TEST_F(WizardTest, ARefusedLogInLeavesThePasswordFocusedForTheNextTry)
{
    // The result is set before the service starts, so the first log-in already gets it. Any log-in
    // that succeeds in these tests has 0 here; 3 brings the refusal message checked below.
    service.SetLoginResult(3);
    service.Start();
    ASSERT_TRUE(ConnectPipeToService());
    driver.Answer({wxID_OK});
    driver.Run([&](ConfigWizard& wizard) {
        wxTextCtrl* password = wizard.GetLoginPage()->GetPasswordField();
        password->SetValue("wrong");
        Click(wizard.GetNextButton());
        ASSERT_TRUE(Pump([&] { return driver.Prompts().size() == 1; }));
        EXPECT_EQ(driver.Prompts()[0], "message t1242|t1243");
        // What the user types next replaces the refused password.
        ASSERT_TRUE(PressKey(password, 'x'));
        // This shows that the refused text was selected as well as focused: with the caret merely
        // at its end, the field would read "wrongx".
        EXPECT_TRUE(Pump([&] { return password->GetValue() == "x"; })) << password->GetValue();
    });
}

// Walks the focus round the page with the Tab key, starting at the user name, until it comes back
// there. Each stop on the way must be a text field, check box, button or link that is visible on
// the screen. The limit of 12 presses ends the walk if Tab circles among other controls and never
// reaches the start, which the last check then reports.
TEST_F(WizardTest, TabOnTheLogInPageStopsOnlyAtControlsTheUserSees)
{
    driver.Run([&](ConfigWizard& wizard) {
        wxWindow* first = wizard.GetLoginPage()->GetUserNameField();
        first->SetFocus();
        wxWindow* focused = first;
        std::vector<std::string> stops;
        for (int press = 0; press < 12; ++press) {
            ASSERT_TRUE(PressKey(focused, WXK_TAB));
            // FindFocus can return null while the focus is between windows, so the wait asks for a
            // window that is both present and different from the last one.
            ASSERT_TRUE(Pump([&] { return wxWindow::FindFocus() && wxWindow::FindFocus() != focused; }));
            focused = wxWindow::FindFocus();
            if (focused == first)
                break;
            const bool usable = wxDynamicCast(focused, wxTextCtrl) || wxDynamicCast(focused, wxCheckBox) ||
                                wxDynamicCast(focused, wxButton) || wxDynamicCast(focused, wxHyperLink);
            stops.push_back(ClassName(*focused) + " \"" + focused->GetLabel().utf8_string() + "\"");
            EXPECT_TRUE(usable && focused->IsShownOnScreen()) << stops.back();
        }
        EXPECT_EQ(focused, first) << "Tab never came round";
    });
}

TEST_F(WizardTest, ANewAccountsSetsPageOffersANewSetInSight)
{
    StartService(0);
    driver.Answer({wxID_CANCEL});
    SetsPage* page = nullptr;
    driver.Run([&](ConfigWizard& wizard) {
        // Stored before the first ASSERT so that the pointer is set even if a later step fails. It
        // is read again after Run, which works because the wizard still exists then.
        page = wizard.GetSetsPage();
        ASSERT_TRUE(LogIn(wizard));
        ASSERT_TRUE(Pump([&] { return wizard.IsScanDone() && wizard.GetNextButton()->IsEnabled(); }));
        ASSERT_TRUE(Next(wizard));
        ASSERT_EQ(PageName(wizard), "SetsPage");
        SetListPane* pane = wizard.GetSetsPage()->GetSetListPane();
        ASSERT_TRUE(pane);
        EXPECT_EQ(pane->GetSetList()->GetItemCount(), 0);
        wxButton* made = pane->GetNewButton();
        EXPECT_EQ(made->GetLabel(), "t1303");
        EXPECT_TRUE(made->IsShownOnScreen());
        ASSERT_TRUE(Pump([&] { return made->IsEnabled(); }));
        // The click opens the set editor as a dialog, which the queued Cancel closes again, so the
        // test makes no set.
        ASSERT_TRUE(Click(made));
        ASSERT_TRUE(Pump([&] { return driver.Prompts().size() == 1; }));
        EXPECT_EQ(driver.Prompts()[0].rfind("dialog SetEditorFrame|", 0), 0u) << driver.Prompts()[0];
    });
    // Cancelled on this page: it lets go of the objects the loader freed.
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetSetListPane(), nullptr);
}

TEST_F(WizardTest, FinishSendsTheChoicesInOrderAndMarksTheClientConfigured)
{
    // With 2 the log-in leads to the encryption page, the only route on which the user picks
    // between the default key and an own key.
    StartService(2);
    const std::string keyPath = root.Path() + "/secret.key";
    // The handler fills in the file name before the queued OK accepts the dialog. Without the
    // wait, OK could be given while the chooser still holds another name, and the key file would
    // not be found at keyPath below. Dialogs of other kinds pass through untouched.
    driver.OnDialog([&](wxDialog& dialog) {
        if (auto* file = dynamic_cast<wxFileDialog*>(&dialog)) {
            file->SetPath(keyPath);
            // The toolkit's chooser takes the name up in its own time.
            Pump([&] { return file->GetPath() == keyPath; }, std::chrono::seconds(5));
        }
    });
    // Save the key (Yes), its file (OK), confirm the key (Yes).
    driver.Answer({wxID_YES, wxID_OK, wxID_YES});
    const bool opened = driver.Run([&](ConfigWizard& wizard) {
        ASSERT_TRUE(LogIn(wizard));
        ASSERT_EQ(PageName(wizard), "EncryptionPage");
        Click(wizard.GetEncryptionPage()->GetOwnKeyOption());
        ASSERT_TRUE(Pump([&] { return wizard.GetEncryptionPage()->IsOwnKeySelected(); }));
        ASSERT_TRUE(Next(wizard));
        wizard.GetEncryptionKeyPage()->GetPassphraseField()->SetValue("secret");
        ASSERT_TRUE(Pump([&] { return wizard.IsScanDone(); }));
        ASSERT_TRUE(Next(wizard));
        ASSERT_EQ(PageName(wizard), "SetsPage");
        ASSERT_TRUE(Next(wizard));
        ASSERT_EQ(PageName(wizard), "BandwidthTestPage");
        // Next stays disabled on this page until a bandwidth test has ended, so the test has to
        // play the service's part below before it can go on.
        EXPECT_FALSE(wizard.GetNextButton()->IsEnabled());
        Click(wizard.GetBandwidthTestPage()->GetStartStopButton());
        // The click is taken up by the loop that the wait runs.
        ASSERT_TRUE(Pump([&] { return !DetailsLike({"plain 72 "}).empty(); }));
        // The events are sent only after the request, "plain 72", has arrived, in the order a
        // running test gives them: a start with the size, here 1000 bytes, then a stop with result
        // 0. The stop is what lets Next be enabled.
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestStart, std::int64_t(1000)));
        service.Send(PipeMessage(PipeMessageCode::BandwidthTestStop, std::int32_t(0)));
        ASSERT_TRUE(Pump([&] { return wizard.GetNextButton()->IsEnabled(); }));
        ASSERT_TRUE(Next(wizard));
        // Two steps in a row: the first leaves the bandwidth page for the speed page, whose
        // setting is kept as it stands, and the second reaches the final page.
        ASSERT_TRUE(Next(wizard));
        ASSERT_EQ(PageName(wizard), "WizardFinalPage");
        Click(wizard.GetFinalPage()->GetBackupOption());
        ASSERT_TRUE(Pump([&] { return wizard.GetFinalPage()->IsBackupSelected(); }));
        // On the last page the Next button finishes the wizard, so the wait is for the window to
        // disappear instead of for another page.
        Click(wizard.GetNextButton());
        ASSERT_TRUE(Pump([&] { return !wizard.IsShown(); }));
    });
    EXPECT_FALSE(opened);
    // The messages cross the pipe after the wizard has closed. Waiting for the last of them makes
    // sure that the list compared next is complete.
    ASSERT_TRUE(service.WaitFor("plain 0"));
    // The order matters as much as the contents: encryption is sent first without a key, then with
    // it, then come the speed setting and, last, the start of the backup, which thus runs with the
    // choices already made.
    EXPECT_EQ(DetailsLike({"encryption", "plain 71 ", "plain 0 "}),
              (std::vector<std::string>{"encryption 1|", std::string("encryption 1|") + SecretKeyHex,
                                        "plain 71 0 100", "plain 0 0 0"}));
    EXPECT_TRUE(std::filesystem::exists(root.Posix("etc\\vantor\\conf.dat")));
    EXPECT_EQ(GetState(L"fs_scan"), 1);
    EXPECT_EQ(GetState(L"set_scan"), 1);
    EXPECT_EQ(GetState(L"configured"), 1);
    // The key file the user asked for: the key's bytes, for the owner alone.
    struct stat file {};
    ASSERT_EQ(stat(keyPath.c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    // Six letters at two bytes each make 12. Hex digits would take 24 bytes and a closing null
    // character would make it 14, so the size shows that the file holds the bare key.
    EXPECT_EQ(file.st_size, 12);
}

TEST_F(WizardTest, FinishWithTheOpenOptionHandsStartUpToTheSplashScreen)
{
    StartService(1);
    const bool opened = driver.Run([&](ConfigWizard& wizard) {
        ASSERT_TRUE(LogIn(wizard));
        ASSERT_TRUE(Pump([&] { return wizard.IsScanDone(); }));
        // Jumps over the sets, bandwidth and speed pages, which this test does not need; only the
        // log-in and the finished scan come before it.
        wizard.ShowPage(wizard.GetFinalPage(), true);
        Click(wizard.GetFinalPage()->GetOpenOption());
        ASSERT_TRUE(Pump([&] { return wizard.GetFinalPage()->IsOpenSelected(); }));
        Click(wizard.GetNextButton());
        ASSERT_TRUE(Pump([&] { return !wizard.IsShown(); }));
    });
    // The open option makes Run return true, whereas finishing with the backup option or
    // cancelling returns false in the tests above.
    EXPECT_TRUE(opened);
    EXPECT_TRUE(GetConfigured());
    // The replayed stages complete the splash screen, which opens the main window.
    EXPECT_TRUE(Pump([] { return FindTopLevel<MainFrame>() != nullptr; }));
    // "plain 0" is what the backup option sends on finishing. By the time the main window is up
    // none has arrived, so opening the client did not start a backup.
    EXPECT_EQ(DetailsLike({"plain 0 "}), std::vector<std::string>{});
}

} // namespace
