// The proxy dialog and the error dialog that opens it: the types offered
// with and without the optional proxy lookups, the controls each choice
// enables, forced settings, and the password, which only the pipe carries.
#include "client/settings/option_accessors.h"
#include "conf/app/error_dialog.h"
#include "conf/app/hyper_link.h"
#include "conf/app/proxy_dialog.h"
#include "conf/app/proxy_lookups.h"
#include "conf/app/tavro_configuration.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/settings_section.h"
#include "runtime/settings/user_info.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/modal_driver.h"

#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>

namespace {

// Sets stored options, builds the real dialog over them and compares its controls and what Save
// leaves in the settings. Steps that need real input run inside DriveModal, where Pump waits for
// the effect of a click or key; elsewhere SetValue changes a control directly. Outcomes are read
// from the option getters, from the prompter's record of messages and dialogs, and from what the
// fake service received. Settings and proxy lookups have to be in place before a dialog is
// constructed, as its opening state is part of what is compared.
class ProxyDialogTest : public ConfTest {
protected:
    void TearDown() override
    {
        // The lookups outlive the dialogs: a case assigns them through this reference, and without
        // the reset the next case could open with types switched off.
        GetProxyLookups() = ProxyLookups();
        ConfTest::TearDown();
        // Runs for cases that did not call StartService too, so Stop has to accept a service that
        // was not started.
        service.Stop();
    }
    void StartService()
    {
        service.Start();
        ASSERT_TRUE(ConnectPipeToService());
    }
    static wxRadioButton* Radio(wxWindow& dialog, const char* label)
    {
        return FindLabelled<wxRadioButton>(&dialog, label);
    }
    // Static, like Radio, so that the capture-less lambda given to prompter.OnDialog can call
    // both.
    static wxTextCtrl* Field(wxWindow& dialog, const char* name) { return FindNamed<wxTextCtrl>(&dialog, name); }

    FakeService service;
};

// Type radios by stored type, and authentication radios.
const char* const TypeLabels[] = {"t1320", "t1321", "t1319", "t1322", "t1323"};

// Stored type 3 is t1322, index 3 of TypeLabels. The same stored value is opened under three sets
// of lookups, and the selection has to follow what is available.
TEST_F(ProxyDialogTest, TypeThreeWithoutTheOptionalLookupsOpensAsNone)
{
    SetProxyType(3);
    {
        // The inner scope destroys this dialog before the lookups change below.
        ProxyDialog dialog(nullptr, SenderTo(GetConfigurationApp()));
        EXPECT_TRUE(Radio(dialog, "t1322")->GetValue());
        EXPECT_FALSE(dialog.IsModified());
        for (const char* label : TypeLabels)
            EXPECT_TRUE(Radio(dialog, label)->IsEnabled()) << label;
    }
    GetProxyLookups() = {false, false};
    ProxyDialog dialog(nullptr, SenderTo(GetConfigurationApp()));
    EXPECT_EQ(dialog.GetSelectedProxyType(), 0);
    EXPECT_TRUE(Radio(dialog, "t1320[t1002]")->GetValue());
    // Types 2, 3 and 4 depend on the lookups; 0 and 1 do not and are left out of this loop.
    for (const char* label : {"t1319", "t1322", "t1323"})
        EXPECT_FALSE(Radio(dialog, label)->IsEnabled()) << label;
    // The selection fell back to 0 while 3 is still stored, so the dialog counts as modified
    // though nobody touched it.
    EXPECT_TRUE(dialog.IsModified());
    // Without the computer's settings alone, detection and scripts stay.
    GetProxyLookups() = {false, true};
    ProxyDialog partial(nullptr, SenderTo(GetConfigurationApp()));
    EXPECT_EQ(partial.GetSelectedProxyType(), 3);
    EXPECT_FALSE(Radio(partial, "t1319")->IsEnabled());
}

// One dialog goes through the steps in order, and each step inherits the choices before it.
// Authentication 2 survives the visit to t1320, so t1323 enables the user fields again; t1329 then
// switches them off, and they stay off under t1322 until t1330.
TEST_F(ProxyDialogTest, ClicksEnableTheFieldsOfTheChosenTypeAndAuthentication)
{
    SetProxyType(1);
    SetProxy("proxy.example:3128");
    SetProxyAuthType(2);
    ProxyDialog dialog(nullptr, SenderTo(GetConfigurationApp()));
    const char* const fields[] = {"proxy", "pacurl", "user", "password", "domain"};
    // After each click: which fields are enabled, and whether the authentication radios are.
    const struct {
        const char* click;
        // In the order of the fields array: {false, true, true, true, true} is everything but the
        // proxy address.
        std::vector<bool> enabled;
        bool authentication;
    } steps[] = {
        {nullptr, {true, false, true, true, true}, true},
        {"t1320", {false, false, false, false, false}, false},
        {"t1323", {false, true, true, true, true}, true},
        {"t1329", {false, true, false, false, false}, true},
        {"t1322", {false, false, false, false, false}, true},
        {"t1330", {false, false, true, true, true}, true},
    };
    DriveModal(dialog, [&] {
        for (const auto& step : steps) {
            SCOPED_TRACE(step.click ? step.click : "opened");
            if (step.click) {
                ASSERT_TRUE(Click(Radio(dialog, step.click)));
                // The click is simulated input, so the radio changes when events are processed;
                // reading the fields before that would see the previous step.
                ASSERT_TRUE(Pump([&] { return Radio(dialog, step.click)->GetValue(); }));
            }
            for (size_t i = 0; i < std::size(fields); ++i)
                EXPECT_EQ(Field(dialog, fields[i])->IsEnabled(), step.enabled[i]) << fields[i];
            EXPECT_EQ(Radio(dialog, "t1329")->IsEnabled(), step.authentication);
        }
    });
}

// The force is on the type alone. The same Save has to leave type 1 in place and still write the
// address.
TEST_F(ProxyDialogTest, AForcedTypeIsShownButNeitherChosenNorSaved)
{
    SetProxyType(1);
    GetOptionsSection().SetForced(L"proxytype", true);
    ProxyDialog dialog(nullptr, SenderTo(GetConfigurationApp()));
    EXPECT_TRUE(Radio(dialog, "t1321")->GetValue());
    for (const char* label : TypeLabels)
        EXPECT_FALSE(Radio(dialog, label)->IsEnabled()) << label;
    // SetValue works on a disabled radio where a click would not, which puts a differing choice
    // into the dialog for Save to leave out.
    Radio(dialog, "t1320")->SetValue(true);
    Field(dialog, "proxy")->SetValue("other.example:8080");
    dialog.Save();
    EXPECT_EQ(GetProxyType(), 1);
    EXPECT_EQ(GetProxy(), "other.example:8080");
}

// The typed password is taken through three stages: a cancelled dialog, a Save under
// authentication 1 (t1329) and a Save under authentication 2 (t1330). Just the last may send it.
TEST_F(ProxyDialogTest, OnlyATypedPasswordUnderAuthenticationTwoReachesTheServiceAndNothingStoresIt)
{
    // Connected before the first Save, so that an empty list of received messages means nothing
    // was sent and not that nobody listened.
    StartService();
    SetProxyType(1);
    SetProxyAuthType(2);
    ProxyDialog dialog(nullptr, SenderTo(GetConfigurationApp()));
    wxTextCtrl* password = Field(dialog, "password");
    EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD));
    EXPECT_FALSE(dialog.IsModified());
    // The placeholder is no password.
    dialog.Save();
    EXPECT_TRUE(service.ReceivedFromUtility("proxy ").empty());

    // Cancel takes back every choice but the typed password.
    const int result = DriveModal(dialog, [&] {
        password->SetValue("s3cret");
        Field(dialog, "user")->SetValue("ann");
        // Switches away from the stored authentication 2, so that Cancel has a radio to take back
        // as well as a text.
        ASSERT_TRUE(Click(Radio(dialog, "t1329")));
        ASSERT_TRUE(Pump([&] { return Radio(dialog, "t1329")->GetValue(); }));
        ASSERT_TRUE(Click(dialog.FindWindow(wxID_CANCEL)));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_CANCEL);
    // Back to the stored 2 after the click on t1329.
    EXPECT_EQ(dialog.GetSelectedAuthType(), 2);
    EXPECT_EQ(Field(dialog, "user")->GetValue(), "");
    EXPECT_EQ(password->GetValue(), "s3cret");
    // The kept password is the remaining difference: the radio and the user name are back at their
    // stored values.
    EXPECT_TRUE(dialog.IsModified());

    // Under authentication 1 the typed password stays at home.
    Radio(dialog, "t1329")->SetValue(true);
    dialog.Save();
    EXPECT_TRUE(service.ReceivedFromUtility("proxy ").empty());
    Radio(dialog, "t1330")->SetValue(true);
    Field(dialog, "user")->SetValue("ann");
    Field(dialog, "domain")->SetValue("CORP");
    dialog.Save();
    // Compared as a whole list, so a second copy of the message would fail as well as a missing
    // one.
    EXPECT_EQ(service.ReceivedFromUtility("proxy "), std::vector<std::string>{"proxy s3cret"});
    EXPECT_EQ(GetProxyAuthType(), 2);
    EXPECT_EQ(GetProxyUser(), "ann");
    EXPECT_EQ(GetProxyDomain(), "CORP");
    // The utility's own settings hold no password even after the Save that sent it.
    EXPECT_EQ(GetProxyPassword(), "");
    // Searches the test's whole root, not just the settings file, so a copy in a log or temporary
    // file would be found too. ReadFile takes paths relative to the root, hence the conversion.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.Path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(root.ReadFile(std::filesystem::relative(entry.path(), root.Path())).find("s3cret"),
                      std::string::npos)
                << entry.path();
        }
    }
}

// With "kept" stored the field is filled but does not contain the password; with "" it is empty.
TEST_F(ProxyDialogTest, ThePasswordFieldShowsDotsOnlyForAStoredPassword)
{
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        ASSERT_TRUE(SetProxyPassword(stored ? "kept" : ""));
        ProxyDialog dialog(nullptr, SenderTo(GetConfigurationApp()));
        EXPECT_EQ(Field(dialog, "password")->GetValue().empty(), !stored);
        EXPECT_NE(Field(dialog, "password")->GetValue(), "kept");
        // The dots must not count as typed, or an untouched dialog would report a change.
        EXPECT_FALSE(dialog.IsModified());
    }
}

TEST_F(ProxyDialogTest, OKRefusesAnAddressTheServiceCannotUseAndEnterPressesOK)
{
    SetProxyType(1);
    ProxyDialog dialog(nullptr, SenderTo(GetConfigurationApp()));
    wxTextCtrl* proxy = Field(dialog, "proxy");
    const int result = DriveModal(dialog, [&] {
        // No port above 65535 or of 0, no list without a proxy for the
        // servers' TLS, no empty address.
        for (const char* refused : {"localhost:99999", "localhost:0", "localhost:3128x", "http=proxy:3128", ""}) {
            SCOPED_TRACE(refused);
            proxy->SetValue(refused);
            // Counted anew for each address, so that every refusal has to bring exactly one more
            // message.
            const size_t before = prompter.Prompts().size();
            ASSERT_TRUE(Click(dialog.FindWindow(wxID_OK)));
            ASSERT_TRUE(Pump([&] { return prompter.Prompts().size() == before + 1; }));
            EXPECT_EQ(prompter.Prompts().back(), "message t1366|t1861");
            // A refusal leaves the dialog open with the address still editable, which lets the
            // loop go on in the same dialog.
            EXPECT_TRUE(dialog.IsModal());
        }
        EXPECT_EQ(GetProxy(), "");
        // Back in the address, Enter is OK.
        proxy->SetValue("https=proxy.example:8080 localhost:99999");
        ASSERT_TRUE(PressKey(proxy, WXK_RETURN));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
    // No caller stands behind the dialog here, so the test itself saves after OK.
    dialog.Save();
    EXPECT_EQ(GetProxy(), "https=proxy.example:8080 localhost:99999");
}

// The support link is expected for each code; the proxy link and its text t1369 come and go
// together.
TEST_F(ConfTest, ErrorDialogOffersTheProxySettingsOnlyForFailedConnections)
{
    const struct {
        // Unsigned, because 0x80000001 does not fit a signed 32-bit integer and would be a
        // narrowing error in the braces. The cast below turns it into the negative code the dialog
        // takes, here -2147483647.
        std::uint32_t code;
        bool offered;
    } codes[] = {{0x80000001, true}, {0x80000016, true}, {0x80000002, false}, {0x80000003, false}};
    for (const auto& code : codes) {
        SCOPED_TRACE(code.code);
        ErrorDialog dialog(nullptr, SenderTo(GetConfigurationApp()), std::int32_t(code.code));
        EXPECT_EQ(dialog.FindWindow(ErrorDialog::ProxyLinkId) != nullptr, code.offered);
        EXPECT_EQ(FindLabelled(&dialog, "t1369") != nullptr, code.offered);
        EXPECT_NE(dialog.FindWindow(ErrorDialog::SupportLinkId), nullptr);
    }
}

TEST_F(ConfTest, ErrorDialogOfAnUnknownCodeShowsTheGeneralTextAndTheCode)
{
    ErrorDialog dialog(nullptr, SenderTo(GetConfigurationApp()), 0x12345678);
    // The fake texts show their arguments in brackets, so this label is t1368 filled with the text
    // t1557 and the code.
    EXPECT_NE(FindLabelled(&dialog, "t1368[t1557|0x12345678]"), nullptr);
    auto* support = dynamic_cast<wxHyperLink*>(dialog.FindWindow(ErrorDialog::SupportLinkId));
    ASSERT_NE(support, nullptr);
    // rfind with position 0 tests for a prefix. What follows the bracket of t1373 is left open.
    EXPECT_EQ(support->GetLabel().rfind("t1371[t1557|0x12345678|t1372|t1373[", 0), 0u) << support->GetLabel();
    // The address carries the same parts in escaped form: the bracket after t1373 becomes %5B.
    EXPECT_EQ(support->GetURL().rfind("https://support.example/report?team=t1372&code=0x12345678&details=t1373%5B", 0),
              0u)
        << support->GetURL();
}

TEST_F(ConfTest, TheKeyboardReachesTheErrorDialogsLinksAndFollowsThemWithEnterOrSpace)
{
    ErrorDialog dialog(nullptr, SenderTo(GetConfigurationApp()), std::int32_t(0x80000001));
    wxWindow* support = dialog.FindWindow(ErrorDialog::SupportLinkId);
    wxWindow* proxy = dialog.FindWindow(ErrorDialog::ProxyLinkId);
    const int result = DriveModal(dialog, [&] {
        // Tab goes round the dialog's controls and stops at each link.
        wxWindow* focused = dialog.FindWindow(wxID_OK);
        focused->SetFocus();
        std::vector<wxWindow*> reached;
        // Six presses bound the loop, so a proxy link that Tab cannot reach fails the assertion
        // below instead of going round for ever.
        for (int press = 0; press < 6 && (reached.empty() || reached.back() != proxy); ++press) {
            ASSERT_TRUE(PressKey(focused, WXK_TAB));
            // Focus may be nowhere for a moment while it moves, so the wait asks for a window that
            // exists and differs from the last one.
            ASSERT_TRUE(Pump([&] { return wxWindow::FindFocus() && wxWindow::FindFocus() != focused; }));
            focused = wxWindow::FindFocus();
            reached.push_back(focused);
        }
        EXPECT_NE(std::find(reached.begin(), reached.end(), support), reached.end());
        ASSERT_EQ(reached.back(), proxy);
        // Both keys have to act like a click: each one brings up the proxy dialog once more
        // through the prompter.
        for (const int key : {WXK_RETURN, WXK_SPACE}) {
            const size_t before = prompter.Prompts().size();
            ASSERT_TRUE(PressKey(proxy, key));
            ASSERT_TRUE(Pump([&] { return prompter.Prompts().size() == before + 1; }));
            EXPECT_EQ(prompter.Prompts().back(), "dialog ProxyDialog|t1366");
        }
        // Enter on the default button ends the dialog.
        dialog.FindWindow(wxID_OK)->SetFocus();
        ASSERT_TRUE(PressKey(dialog.FindWindow(wxID_OK), WXK_RETURN));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
}

TEST_F(ConfTest, TheErrorDialogOpensOnOKSoThatEnterClosesIt)
{
    ErrorDialog dialog(nullptr, SenderTo(GetConfigurationApp()), std::int32_t(0x80000002));
    wxWindow* ok = dialog.FindWindow(wxID_OK);
    const int result = DriveModal(dialog, [&] {
        ASSERT_TRUE(PressKey(ok, WXK_RETURN));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
    // Had Enter gone to the support link, the link would count as visited.
    EXPECT_FALSE(dynamic_cast<wxHyperLink*>(dialog.FindWindow(ErrorDialog::SupportLinkId))->IsVisited());
}

// The handler fills in the same values both times the proxy dialog comes up, so the answer alone
// decides whether they are stored.
TEST_F(ProxyDialogTest, TheErrorDialogsProxyLinkOpensTheProxyDialogWhichSavesOnlyOnOK)
{
    SetProxyType(0);
    prompter.OnDialog([](wxDialog& dialog) {
        // The handler gets whatever dialog the prompter is asked to show, so it touches just the
        // proxy dialog.
        if (dynamic_cast<ProxyDialog*>(&dialog)) {
            Radio(dialog, "t1321")->SetValue(true);
            Field(dialog, "proxy")->SetValue("proxy.example:3128");
        }
    });
    // Used up in order: the first click on the link is cancelled, the second confirmed.
    prompter.Answer({wxID_CANCEL, wxID_OK});
    // One of the codes for which the proxy link exists.
    ErrorDialog dialog(nullptr, SenderTo(GetConfigurationApp()), std::int32_t(0x80000001));
    wxWindow* link = dialog.FindWindow(ErrorDialog::ProxyLinkId);
    const int result = DriveModal(dialog, [&] {
        ASSERT_TRUE(Click(link));
        ASSERT_TRUE(Pump([&] { return prompter.Prompts().size() == 1; }));
        EXPECT_EQ(prompter.Prompts()[0], "dialog ProxyDialog|t1366");
        // Cancelled: the address the handler typed did not reach the settings, and the error
        // dialog stays open for the second try.
        EXPECT_EQ(GetProxy(), "");
        EXPECT_TRUE(dialog.IsModal());
        ASSERT_TRUE(Click(link));
        ASSERT_TRUE(Pump([&] { return prompter.Prompts().size() == 2; }));
        EXPECT_EQ(GetProxyType(), 1);
        EXPECT_EQ(GetProxy(), "proxy.example:3128");
        ASSERT_TRUE(Click(dialog.FindWindow(wxID_OK)));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
}

} // namespace
