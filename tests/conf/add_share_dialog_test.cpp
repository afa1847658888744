// The network share dialog: which paths name a share's server, the account
// made of the typed user name, and the dialog's refusal and results.
#include "conf/app/add_share_dialog.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/modal_driver.h"

#include <wx/combobox.h>
#include <wx/textctrl.h>

namespace {

TEST(ParseShareServer, TakesOnlyAServerFollowedByAShare)
{
    const struct {
        const wchar_t* path;
        const wchar_t* server; // null: refused
    } paths[] = {
        {L"\\\\srv\\share", L"srv"},   {L"\\\\Srv.example\\a\\b", L"Srv.example"},
        {L"\\\\srv\\ ", L"srv"},       {L"\\\\srv", nullptr},
        {L"\\\\srv\\", nullptr},       {L"\\\\\\share", nullptr},
        {L"srv\\share", nullptr},      {L"\\srv\\share", nullptr},
        {L"", nullptr},
    };
    for (const auto& path : paths) {
        wxString server = "unchanged";
        EXPECT_EQ(ParseShareServer(path.path, server), path.server != nullptr) << wxString(path.path);
        // On refusal the output string must be left as it was, which the starting value
        // "unchanged" makes visible.
        EXPECT_EQ(server, path.server ? path.server : L"unchanged") << wxString(path.path);
    }
}

// An empty name stands for Guest on the server, a plain name gets the server in front, and a name
// that already holds a domain passes through as typed.
TEST(QualifyShareUserName, NamesTheServerUnlessTheUserNamesADomain)
{
    EXPECT_EQ(QualifyShareUserName("srv", ""), "srv\\Guest");
    EXPECT_EQ(QualifyShareUserName("srv", "admin"), "srv\\admin");
    EXPECT_EQ(QualifyShareUserName("srv", "DOM\\admin"), "DOM\\admin");
}

TEST_F(ConfTest, ShareDialogRefusesAPathWithoutAShareAndGivesTheAccountOfTheServer)
{
    AddShareDialog dialog(nullptr, wxString());
    auto* share = FindNamed<wxComboBox>(&dialog, "share");
    auto* password = FindNamed<wxTextCtrl>(&dialog, "password");
    ASSERT_TRUE(share && password);
    EXPECT_TRUE(share->IsEnabled());
    EXPECT_TRUE(password->HasFlag(wxTE_PASSWORD));
    // The steps run while the dialog is modal, and DriveModal hands back the code the dialog ended
    // with.
    const int result = DriveModal(dialog, [&] {
        share->SetValue("\\\\srv");
        ASSERT_TRUE(Click(dialog.FindWindow(wxID_OK)));
        ASSERT_TRUE(Pump([&] { return prompter.Prompts().size() == 1; }));
        EXPECT_EQ(prompter.Prompts()[0], "message t1742|t1747");
        EXPECT_TRUE(dialog.IsModal());
        // The refusal keeps the dialog open and stores no path, so the user can correct the entry
        // and press OK again.
        EXPECT_EQ(dialog.GetSharePath(), "");
        share->SetValue("\\\\srv\\share");
        // The spaces around the password are part of it and must come back untrimmed.
        password->SetValue(" pw ");
        ASSERT_TRUE(Click(dialog.FindWindow(wxID_OK)));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetSharePath(), "\\\\srv\\share");
    // The user field was left empty, hence Guest on the server taken from the second path.
    EXPECT_EQ(dialog.GetUserName(), "srv\\Guest");
    EXPECT_EQ(dialog.GetPassword(), " pw ");
}

TEST_F(ConfTest, ShareDialogOpenedWithAPathChangesOnlyItsAccount)
{
    AddShareDialog dialog(nullptr, "\\\\srv\\share");
    auto* share = FindNamed<wxComboBox>(&dialog, "share");
    auto* user = FindNamed<wxTextCtrl>(&dialog, "user");
    EXPECT_FALSE(share->IsEnabled());
    EXPECT_EQ(share->GetValue(), "\\\\srv\\share");
    EXPECT_EQ(share->GetCount(), 0u);
    const int result = DriveModal(dialog, [&] {
        // With the share fixed and disabled, the focus has to start in the user field.
        EXPECT_TRUE(Pump([&] { return wxWindow::FindFocus() == user; }));
        user->SetValue("admin");
        ASSERT_TRUE(Click(dialog.FindWindow(wxID_OK)));
        Pump([&] { return !dialog.IsModal(); });
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dialog.GetUserName(), "srv\\admin");
}

} // namespace
