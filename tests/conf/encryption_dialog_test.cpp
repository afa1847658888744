// The encryption dialog driven by clicks against a fake service: what each
// flag offers, the default key, an own key from a pass phrase or a file,
// and every refused input, which sends nothing and keeps the dialog open.
#include "client/desktop/user_key_input.h"
#include "conf/app/encryption_dialog.h"
#include "conf/app/passphrase_field.h"
#include "conf/app/tavro_configuration.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/modal_driver.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

namespace {

// Fixture for the dialog against a fake service. A test builds the dialog, clicks through it
// inside DriveModal, lets prompter answer the boxes that open on top, and then reads what the
// service received. Messages are recorded as "encryption", the key type, a bar and the key in hex,
// so "encryption 1|" is an own key of no bytes.
class EncryptionDialogTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        // The service has to be running before the connection is tried. A failed assertion here
        // skips the test body, but TearDown still runs.
        service.Start();
        ASSERT_TRUE(ConnectPipeToService());
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the base fixture goes first, while the service is still there.
        ConfTest::TearDown();
        service.Stop();
    }
    static wxWindow* Control(wxDialog& dialog, int id) { return dialog.FindWindow(id); }

    FakeService service;
};

// Two lower-case digits for each byte with nothing between them, the form in which the service
// records a key; an empty buffer gives an empty string. Reading through unsigned char keeps a byte
// such as 0xff at "ff" instead of a sign-extended value.
std::string Hex(const ByteBuffer& bytes)
{
    std::string text;
    for (size_t i = 0; i < bytes.GetDataLen(); ++i)
        text += wxString::Format("%02x", static_cast<const unsigned char*>(bytes.GetData())[i]).utf8_string();
    return text;
}

TEST_F(EncryptionDialogTest, TheFlagDecidesWhatCanBeChosen)
{
    for (const bool userKeyMissing : {false, true}) {
        SCOPED_TRACE(userKeyMissing);
        EncryptionDialog dialog(nullptr, SenderTo(GetConfigurationApp()), userKeyMissing);
        auto* defaultKey = dynamic_cast<wxRadioButton*>(Control(dialog, EncryptionDialog::DefaultKeyId));
        auto* personalKey = dynamic_cast<wxRadioButton*>(Control(dialog, EncryptionDialog::PersonalKeyId));
        // A control that is absent or of another class gives null here, and the test stops before
        // using it.
        ASSERT_TRUE(defaultKey && personalKey);
        // With the user's key missing, the default key can't be picked and the own key is already
        // chosen; without the flag it is the other way round.
        EXPECT_EQ(defaultKey->IsEnabled(), !userKeyMissing);
        EXPECT_EQ(defaultKey->GetValue(), !userKeyMissing);
        EXPECT_EQ(personalKey->GetValue(), userKeyMissing);
        EXPECT_EQ(Control(dialog, EncryptionDialog::PassphraseId)->IsEnabled(), userKeyMissing);
        EXPECT_EQ(FindNamed<PassphraseField>(&dialog, "passphrase")->IsEnabled(), userKeyMissing);
        // The key file controls start disabled in both runs: even where an own key is preselected,
        // the pass phrase is the source chosen first.
        EXPECT_FALSE(FindNamed<wxTextCtrl>(&dialog, "keyfile")->IsEnabled());
        EXPECT_FALSE(Control(dialog, EncryptionDialog::BrowseId)->IsEnabled());
        EXPECT_NE(FindLabelled(&dialog, userKeyMissing ? "t1238[t1002]" : "t1224[t1001|t1002]"), nullptr);
    }
}

TEST_F(EncryptionDialogTest, ClicksSwitchBetweenTheChoicesAndTheDefaultKeySendsTypeZero)
{
    EncryptionDialog dialog(nullptr, SenderTo(GetConfigurationApp()), false);
    auto* passphrase = FindNamed<PassphraseField>(&dialog, "passphrase");
    auto* keyFile = FindNamed<wxTextCtrl>(&dialog, "keyfile");
    const int result = DriveModal(dialog, [&] {
        ASSERT_TRUE(Click(Control(dialog, EncryptionDialog::PersonalKeyId)));
        // Each click is followed by a wait for its effect, so the checks that follow see the
        // settled state and not the one before the click.
        ASSERT_TRUE(Pump([&] { return passphrase->IsEnabled(); }));
        EXPECT_FALSE(keyFile->IsEnabled());
        ASSERT_TRUE(Click(Control(dialog, EncryptionDialog::KeyFileId)));
        ASSERT_TRUE(Pump([&] { return keyFile->IsEnabled(); }));
        EXPECT_FALSE(passphrase->IsEnabled());
        EXPECT_TRUE(Control(dialog, EncryptionDialog::BrowseId)->IsEnabled());
        ASSERT_TRUE(Click(Control(dialog, EncryptionDialog::DefaultKeyId)));
        ASSERT_TRUE(Pump([&] { return !keyFile->IsEnabled(); }));
        // Going back to the default key disables the choice between pass phrase and file as well,
        // not just the fields below it.
        EXPECT_FALSE(Control(dialog, EncryptionDialog::KeyFileId)->IsEnabled());
        ASSERT_TRUE(Click(Control(dialog, wxID_OK)));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
    // The default key is sent without a confirmation, unlike an own key.
    EXPECT_TRUE(prompter.Prompts().empty());
    EXPECT_EQ(service.ReceivedFromUtility("encryption "), std::vector<std::string>{"encryption 0|"});
}

TEST_F(EncryptionDialogTest, AnOwnKeyIsSentOnlyAfterYesAndAValidInput)
{
    root.WriteFile("empty.key", "");
    EncryptionDialog dialog(nullptr, SenderTo(GetConfigurationApp()), true);
    auto* passphrase = FindNamed<PassphraseField>(&dialog, "passphrase");
    auto* keyFile = FindNamed<wxTextCtrl>(&dialog, "keyfile");
    wxWindow* ok = Control(dialog, wxID_OK);
    // Each press of OK: the refusal of an input that gives no key, else
    // the confirmation.
    const struct {
        // Chooses both the radio button to click and the field that receives the input.
        bool fromFile;
        wxString input;
        std::vector<int> answers;
        // The prompts this row must add, in order. The first row's input is a usable pass phrase,
        // so it gets the confirmation and is stopped by the answer No; the other three are refused
        // before any confirmation.
        std::vector<std::string> prompts;
    } refused[] = {
        {false, "a\nb", {wxID_NO}, {"message t1221|t1210[t1002|t1003]"}},
        {false, "\n\n", {wxID_OK}, {"message t1211|t1212"}},
        {true, "", {wxID_OK}, {"message t1216|t1217"}},
        {true, "C:\\no\\such.key", {wxID_OK}, {"message t1218|t1219"}},
    };
    const int result = DriveModal(dialog, [&] {
        for (const auto& input : refused) {
            SCOPED_TRACE(input.input.utf8_string());
            // Prompts pile up over the rows, so only those from this index on belong to the
            // current one.
            const size_t before = prompter.Prompts().size();
            ASSERT_TRUE(Click(Control(dialog, input.fromFile ? EncryptionDialog::KeyFileId
                                                              : EncryptionDialog::PassphraseId)));
            // The cast gives both branches a common type, since the two fields are of different
            // classes.
            wxWindow* field = input.fromFile ? static_cast<wxWindow*>(keyFile) : passphrase;
            ASSERT_TRUE(Pump([&] { return field->IsEnabled(); }));
            if (input.fromFile)
                keyFile->SetValue(input.input);
            else
                passphrase->SetValue(input.input);
            prompter.Answer(input.answers);
            ASSERT_TRUE(Click(ok));
            // The wait is for the prompt and not for the dialog's end, because a refused input has
            // to leave the dialog open.
            ASSERT_TRUE(Pump([&] { return prompter.Prompts().size() == before + input.prompts.size(); }));
            EXPECT_EQ(std::vector<std::string>(prompter.Prompts().begin() + before, prompter.Prompts().end()),
                      input.prompts);
            EXPECT_TRUE(dialog.IsModal());
        }
        // Checked once after all the rows: none of the four may have sent a key.
        EXPECT_TRUE(service.ReceivedFromUtility("encryption ").empty());
        // An empty key file is a key; its path in the machine's own form.
        keyFile->SetValue(root.Posix("empty.key"));
        // The key file choice is still on from the last row, so replacing the path was enough to
        // make the input valid.
        prompter.Answer({wxID_YES});
        ASSERT_TRUE(Click(ok));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(service.ReceivedFromUtility("encryption "), std::vector<std::string>{"encryption 1|"});
}

TEST_F(EncryptionDialogTest, ThePassPhraseIsMaskedUnlessShownAndSeveralLinesAreKeyedWithoutTheirLineFeeds)
{
    ByteBuffer expected;
    // The expected key comes from the phrase on a single line, so the final comparison holds only
    // if the typed line feeds leave no trace in the key.
    ASSERT_TRUE(MakeUserKeyFromPassphrase("correct horse", expected));
    EncryptionDialog dialog(nullptr, SenderTo(GetConfigurationApp()), true);
    auto* passphrase = FindNamed<PassphraseField>(&dialog, "passphrase");
    EXPECT_TRUE(passphrase->IsMasked());
    EXPECT_TRUE(passphrase->GetField()->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(passphrase->GetShowCheckBox()->GetLabel(), "t1236");
    // Queued before the loop starts, ready for the confirmation that OK brings up.
    prompter.Answer({wxID_YES});
    const int result = DriveModal(dialog, [&] {
        // Shown, then masked again: the text moves along, without its line feeds.
        ASSERT_TRUE(Click(passphrase->GetShowCheckBox()));
        ASSERT_TRUE(Pump([&] { return !passphrase->IsMasked(); }));
        EXPECT_TRUE(passphrase->GetField()->IsMultiLine());
        passphrase->SetValue("correct\n horse\n");
        ASSERT_TRUE(Click(passphrase->GetShowCheckBox()));
        ASSERT_TRUE(Pump([&] { return passphrase->IsMasked(); }));
        // The line feeds are removed, not turned into spaces: "correct\n horse\n" keeps the one
        // space that stood before "horse".
        EXPECT_EQ(passphrase->GetValue(), "correct horse");
        ASSERT_TRUE(Click(passphrase->GetShowCheckBox()));
        ASSERT_TRUE(Pump([&] { return !passphrase->IsMasked(); }));
        // Showing the text again doesn't bring the line feeds back; masking dropped them for good.
        EXPECT_EQ(passphrase->GetValue(), "correct horse");
        // Entered again so that OK is pressed while the field is shown and still holds line feeds.
        // The key must then come out right without masking having cleaned the text.
        passphrase->SetValue("correct\n horse\n");
        ASSERT_TRUE(Click(Control(dialog, wxID_OK)));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(service.ReceivedFromUtility("encryption "), std::vector<std::string>{"encryption 1|" + Hex(expected)});
}

TEST_F(EncryptionDialogTest, BrowseShowsTheChosenFileInTheMachinesOwnForm)
{
    root.WriteFile("keys/mine.key", "k");
    const std::string chosen = root.Posix("keys/mine.key");
    // The cast picks out the file dialog, so the confirmation that comes later passes through
    // untouched.
    prompter.OnDialog([&](wxDialog& dialog) {
        if (auto* file = dynamic_cast<wxFileDialog*>(&dialog)) {
            file->SetPath(chosen);
            // The path may not be taken over at once, so the dialog is given up to five seconds to
            // report it.
            Pump([&] { return file->GetPath() == chosen; }, std::chrono::seconds(5));
        }
    });
    // The file dialog (OK), then the confirmation (Yes).
    prompter.Answer({wxID_OK, wxID_YES});
    EncryptionDialog dialog(nullptr, SenderTo(GetConfigurationApp()), true);
    auto* keyFile = FindNamed<wxTextCtrl>(&dialog, "keyfile");
    const int result = DriveModal(dialog, [&] {
        ASSERT_TRUE(Click(Control(dialog, EncryptionDialog::KeyFileId)));
        ASSERT_TRUE(Pump([&] { return keyFile->IsEnabled(); }));
        ASSERT_TRUE(Click(Control(dialog, EncryptionDialog::BrowseId)));
        ASSERT_TRUE(Pump([&] { return !keyFile->GetValue().empty(); }));
        EXPECT_EQ(keyFile->GetValue(), chosen);
        ASSERT_TRUE(Click(Control(dialog, wxID_OK)));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
    // Only the number of messages is checked here, not the key made from the file.
    EXPECT_EQ(service.ReceivedFromUtility("encryption ").size(), 1u);
}

} // namespace
