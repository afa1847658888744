// The about box, the two alerts and the update dialog of the status
// application.
#include "client/settings/option_accessors.h"
#include "conf/app/hyper_link.h"
#include "runtime/settings/user_info.h"
#include "status/app/about_dialog.h"
#include "status/app/alert_box.h"
#include "status/app/update_dialog.h"
#include "tests/conf/conf_fixture.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// The about box's column: what each of its items is, "text <label>",
// "link <label>", "button" or "spacer".
std::vector<std::string> ColumnItems(AboutDialog& about)
{
    // The column is the second item of the dialog's outer sizer, counted from 0. A change to that
    // layout must be followed here, since neither step checks for null.
    wxSizer* row = about.GetSizer();
    wxSizer* column = row->GetItem(size_t(1))->GetSizer();
    std::vector<std::string> items;
    for (wxSizerItem* item : column->GetChildren()) {
        // Spacers go first because they have no window: both casts would give null and the item
        // would be listed as a button. That last branch takes whatever is left, so it does not
        // prove the item is one.
        if (item->IsSpacer())
            items.push_back("spacer");
        else if (auto* link = dynamic_cast<wxHyperLink*>(item->GetWindow()))
            items.push_back("link " + link->GetLabel().utf8_string());
        else if (auto* text = dynamic_cast<wxStaticText*>(item->GetWindow()))
            items.push_back("text " + text->GetLabel().utf8_string());
        else
            items.push_back("button");
    }
    return items;
}

TEST_F(ConfTest, AboutBoxShowsOnlyTheAccountLinesItHas)
{
    {
        // The dialog is built anew after each change of settings, so the lines compared are those
        // chosen for the values stored at that moment. With no account values there are six items.
        AboutDialog about(nullptr);
        EXPECT_EQ(about.GetTitle(), "t1031[t1002]");
        EXPECT_EQ(ColumnItems(about), (std::vector<std::string>{"text t1000", "text t1033[1.0.0.1]", "spacer",
                                                                "text t1019", "spacer", "button"}));
    }
    // A user name adds its text and a spacer, making eight items.
    ASSERT_TRUE(SetUsername("ann"));
    {
        AboutDialog about(nullptr);
        EXPECT_EQ(ColumnItems(about),
                  (std::vector<std::string>{"text t1000", "text t1033[1.0.0.1]", "spacer", "text ann", "spacer",
                                            "text t1019", "spacer", "button"}));
    }
    // The partner name and the mail link form one block with a single spacer after it, so the two
    // settings add three items, eleven in all.
    ASSERT_TRUE(SetPartnerName("Partner Ltd"));
    ASSERT_TRUE(SetAdminEmail("admin@example.test"));
    AboutDialog about(nullptr);
    EXPECT_EQ(ColumnItems(about), (std::vector<std::string>{"text t1000", "text t1033[1.0.0.1]", "spacer",
                                                            "text ann", "spacer", "text Partner Ltd",
                                                            "link admin@example.test", "spacer", "text t1019",
                                                            "spacer", "button"}));
}

TEST_F(ConfTest, AboutBoxMailLinkOpensTheAddress)
{
    // A stand-in xdg-open first on PATH records what it is asked to open.
    const std::string bin = root.Path() + "/bin";
    std::filesystem::create_directories(bin);
    const std::string record = root.Path() + "/opened";
    // The temporary stream closes the file at the end of this statement, before the script can be
    // run. The script appends, so a second opening would add a line and fail the exact comparison
    // below.
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\necho \"$@\" >> " << record << "\n";
    // A file made by a stream has no execute permission, and without it the script could not be
    // started from PATH.
    chmod((bin + "/xdg-open").c_str(), 0755);
    wxString path;
    wxGetEnv("PATH", &path);
    // Child processes inherit this PATH and search bin first. The old value is kept to be put back
    // at the end, as the environment belongs to the whole test process.
    wxSetEnv("PATH", bin + ":" + path);

    ASSERT_TRUE(SetAdminEmail("admin@example.test"));
    auto* about = new AboutDialog(nullptr);
    about->Show();
    wxHyperLink* link = nullptr;
    for (wxWindow* child : about->GetChildren())
        link = link ? link : dynamic_cast<wxHyperLink*>(child);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetURL(), "mailto:admin@example.test");
    // The simulated mouse works in screen coordinates, so the window gets time to appear and
    // settle before the link's position is read.
    PumpFor(std::chrono::milliseconds(300));
    wxUIActionSimulator mouse;
    mouse.MouseMove(link->GetScreenRect().GetPosition() + wxPoint(3, 3));
    mouse.MouseClick();
    // The shell creates the file before echo writes to it, so existence alone is not enough to
    // wait for.
    EXPECT_TRUE(Pump([&] { return std::filesystem::exists(record) && !root.ReadFile("opened").empty(); }));
    EXPECT_EQ(root.ReadFile("opened"), "mailto:admin@example.test\n");
    wxSetEnv("PATH", path);
}

TEST_F(ConfTest, QuotaAlertWritesTheWarningChoiceAtOnce)
{
    auto* alert = new AlertBox(nullptr, AlertBox::QuotaAlert);
    EXPECT_EQ(alert->GetTitle(), "t1036[t1002]");
    auto* check = dynamic_cast<wxCheckBox*>(alert->FindWindow(AlertBox::DontWarnAgainId));
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->GetName(), "check");
    EXPECT_FALSE(check->GetValue());
    alert->Show();
    PumpFor(std::chrono::milliseconds(300));
    wxUIActionSimulator mouse;
    // Aims 6 pixels from the left edge at half height, where the box itself is: for a control 20
    // pixels high the offset is (6, 10).
    const wxPoint box = check->GetScreenRect().GetPosition() + wxPoint(6, check->GetSize().GetHeight() / 2);
    mouse.MouseMove(box);
    mouse.MouseClick();
    ASSERT_TRUE(Pump([&] { return check->GetValue(); }));
    // The tick is the inverse of the option: ticked means no warning. The alert is still open
    // here, so the click itself must have written the choice.
    EXPECT_FALSE(GetQuotaWarn());
    // The pointer has not moved, so this click unticks the same box.
    mouse.MouseClick();
    ASSERT_TRUE(Pump([&] { return !check->GetValue(); }));
    EXPECT_TRUE(GetQuotaWarn());
    // Opened again while the warning is off, the box is ticked.
    SetQuotaWarn(false);
    AlertBox again(nullptr, AlertBox::QuotaAlert);
    EXPECT_TRUE(dynamic_cast<wxCheckBox*>(again.FindWindow(AlertBox::DontWarnAgainId))->GetValue());
}

TEST_F(ConfTest, NoRecentBackupAlertNamesTheWarningDaysAndHasNoBox)
{
    AlertBox alert(nullptr, AlertBox::NoRecentBackupAlert);
    EXPECT_EQ(alert.GetTitle(), "t1038[t1002]");
    EXPECT_EQ(alert.FindWindow(AlertBox::DontWarnAgainId), nullptr);
    // The text is looked for by label among the direct children. No day count is set in this test,
    // so 7 is the value used without one.
    bool found = false;
    for (wxWindow* child : alert.GetChildren())
        found = found || child->GetLabel() == "t1037[7]";
    EXPECT_TRUE(found);
}

TEST_F(ConfTest, UpdateDialogClosedByItsCloseBoxAnswersCancel)
{
    UpdateDialog update(nullptr);
    EXPECT_EQ(update.GetTitle(), "t1113[t1002]");
    // ShowModal blocks until the dialog ends, so the close is queued beforehand and runs inside
    // the modal loop.
    update.CallAfter([&update] { update.Close(); });
    EXPECT_EQ(update.ShowModal(), wxID_CANCEL);
}

} // namespace
