// The restore page end to end: the service backs a folder up to the
// reference server twice (a file changed between), the real extension is
// registered, the page browses the newest backup through it, a folder is
// checked but for one file and restored into D:\Out; the service restores
// every checked file byte for byte and the status program is told to show;
// the earlier backup's time then restores the earlier content. The target
// is typed in its Linux form, and the page shows each request's outcome
// with its counts, the files kept by a second restore into the same folder
// among them.
#include "client/desktop/prompter.h"
#include "conf/app/tavro_configuration.h"
#include "conf/app/zet_date_picker_ctrl.h"
#include "conf/panels/restore_panel.h"
#include "conf/selection/file_list.h"
#include "conf/selection/shell_tree.h"
#include "platform/drives/drive_map.h"
#include "runtime/branding/branding_library.h"
#include "tests/conf/support/shell_tree_paths.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/restore/restore_manifest.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/system/backup_service_fixture.h"

#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <ctime>
#include <fstream>

namespace {

using namespace std::chrono_literals;

class RestoreTabSystemTest : public BackupServiceTest {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "registers the extension for the machine only as root";
        setenv("TZ", kCentralEuropeanTime, 1);
        tzset();
        BackupServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        LoadBrandingLibrary();
        InitBrandingInfo();
        SetPrompter(&prompter);
        // D: is a folder of this machine, for the service as for the page.
        root.WriteFile("d/.keep", "");
        root.WriteFile("etc/drivemap", "D: " + root.Path() + "/d\n");
        ReloadDriveMap();
    }

    void TearDown() override
    {
        DestroyTopLevelWindows();
        GetConfigurationApp().StopPipeThread();
        SetPrompter(nullptr);
        BackupServiceTest::TearDown();
    }

    // Read beside the service's writes: the witness waits out its locks.
    std::string State(const std::string& sql) const
    {
        return SqliteOutput(root.Posix("var/lib/vantor/state.dat"), ".timeout 30000\n" + sql);
    }

    RecordingPrompter prompter;
};

TEST_F(RestoreTabSystemTest, ACheckedFolderComesBackFromTheServersButTheFileLeftOut)
{
    const std::map<std::string, std::string> files = {
        {"empty", ""},
        {"one", "1"},
        {"big.bin", std::string(3 << 20, '\x5a') + "end"},
        {"sub/deep.txt", "deep\n"},
        {"odd name #1 \xc3\xa4.txt", "odd\n"},
        {"left out.txt", "not wanted\n"},
    };
    for (const auto& [name, contents] : files)
        root.WriteFile("data/" + name, contents);
    ASSERT_NO_FATAL_FAILURE(StartAll());
    // The page lists one backup of a minute: the server's clock puts the
    // next one in the next minute.
    const std::time_t first = (std::time(nullptr) / 60 - 2) * 60;
    server->Write("data.json", "{\"now\": " + std::to_string(first) + "}");
    ASSERT_EQ(Backup(), 0);
    root.WriteFile("data/one", "changed");
    server->Write("data.json", "{\"now\": " + std::to_string(first + 60) + "}");
    ASSERT_EQ(Backup(), 0);

    // The file manager of the build registers the extension for the machine.
    ASSERT_TRUE(wxRegKey(L"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved").Create());
    ASSERT_EQ(RunProgram("vantorexplorer", {"register"}).exitCode, 0);
    // The recorder stands in for the status program.
    root.WriteFile("programs/recorder", "#!/bin/sh\necho \"$@\" > " + root.Posix("recorded") + "\n");
    chmod(root.Posix("programs/recorder").c_str(), 0755);
    ASSERT_TRUE(wxRegKey(GetSettingsRegistryPath()).SetValue(L"StatusApplication", L"C:\\programs\\recorder"));

    GetConfigurationApp().StartPipeThread();
    ASSERT_TRUE(Pump([] { return GetConfigurationApp().GetPipeThread()->IsServiceConnected(); }, 60s));
    auto* frame = new wxFrame(nullptr, wxID_ANY, "restore");
    auto* panel = new RestorePanel(
        frame,
        [](std::unique_ptr<PipeMessageBase> message) {
            return GetConfigurationApp().SendPipeMessage(std::move(message));
        },
        GetConfigurationApp().GetPipeThread(), GetConfigurationApp().GetShellViewResources());
    frame->SetClientSize(800, 500);
    frame->Show();
    ASSERT_TRUE(panel->HasBackups());

    ShellTree& tree = *panel->GetTree();
    const wxTreeItemId drive = ExpandedChildWithPath(tree, tree.GetRootItem(), "C:");
    const wxTreeItemId data = ExpandedChildWithPath(tree, drive, "C:\\data");
    ASSERT_TRUE(data.IsOk());
    tree.SelectItem(data);
    tree.ToggleItem(data);
    FileList& list = *panel->GetFileList();
    for (long row = 0; row < list.GetItemCount(); ++row)
        if (list.GetRowPath(row) == "C:\\data\\left out.txt")
            list.ToggleRow(row);
    ASSERT_EQ(panel->GetRestoreSelection().GetPathState("C:\\data"), 5);
    panel->GetTargetFolder()->SetValue(root.Path() + "/d/Out");
    wxCommandEvent click(wxEVT_BUTTON, RestorePanel::RestoreId);
    panel->FindWindow(RestorePanel::RestoreId)->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(prompter.Prompts(), std::vector<std::string>{});

    ASSERT_TRUE(Pump([&] { return State("SELECT COUNT(*) FROM restores WHERE end_time IS NULL;") == "0\n"; }, 300s));
    EXPECT_EQ(State("SELECT result FROM restores WHERE internal = 0;"), "0\n");
    EXPECT_EQ(root.ReadFile("d/Out/C/data/one"), "changed");
    EXPECT_EQ(State("SELECT target_path FROM restore_files WHERE target_path LIKE 'D:%' ORDER BY target_path;"),
              "D:\\Out\\C\\data\\.keep\n"
              "D:\\Out\\C\\data\\big.bin\n"
              "D:\\Out\\C\\data\\empty\n"
              "D:\\Out\\C\\data\\odd name #1 \xc3\xa4.txt\n"
              "D:\\Out\\C\\data\\one\n"
              "D:\\Out\\C\\data\\sub\\deep.txt\n");
    for (const auto& [name, contents] : files) {
        if (name == "left out.txt")
            EXPECT_FALSE(std::filesystem::exists(root.Posix("d/Out/C/data/" + name)));
        else
            EXPECT_EQ(root.ReadFile("d/Out/C/data/" + name), root.ReadFile("data/" + name)) << name;
    }
    EXPECT_TRUE(Pump([&] {
        std::string line;
        std::getline(std::ifstream(root.Posix("recorded")), line);
        return line == "/show";
    }));
    EXPECT_TRUE(Pump([&] { return panel->GetOutcomeText()->GetLabel() == "t1882\nt1885[6]"; }))
        << panel->GetOutcomeText()->GetLabel();

    // The first backup's day and its first time: the earlier content.
    panel->GetDatePicker()->SetValue(wxDateTime(first));
    wxDateEvent picked(panel->GetDatePicker(), panel->GetDatePicker()->GetValue(), wxEVT_DATE_CHANGED);
    panel->GetDatePicker()->GetEventHandler()->ProcessEvent(picked);
    panel->GetTimeChoice()->SetSelection(0);
    wxCommandEvent chosen(wxEVT_COMBOBOX, RestorePanel::TimeId);
    panel->GetTimeChoice()->GetEventHandler()->ProcessEvent(chosen);
    ASSERT_LT(panel->GetCurrentBackupTime(), std::int64_t(first + 1) * 1000);
    const wxTreeItemId early = ExpandedChildWithPath(tree, ExpandedChildWithPath(tree, tree.GetRootItem(), "C:"),
                                                     "C:\\data");
    ASSERT_TRUE(early.IsOk());
    tree.ToggleItem(early);
    panel->GetTargetFolder()->SetValue("D:\\Early");
    panel->FindWindow(RestorePanel::RestoreId)->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(Pump([&] { return State("SELECT COUNT(*) FROM restores WHERE end_time IS NULL;") == "0\n"; }, 300s));
    EXPECT_EQ(root.ReadFile("d/Early/C/data/one"), "1");
    EXPECT_EQ(root.ReadFile("d/Early/C/data/big.bin"), root.ReadFile("data/big.bin"));
    EXPECT_TRUE(Pump([&] { return panel->GetOutcomeText()->GetLabel() == "t1882\nt1885[7]"; }))
        << panel->GetOutcomeText()->GetLabel();

    // Again into the same folder, keeping what is there: every file is
    // kept, and counted.
    root.WriteFile("d/Early/C/data/one", "mine");
    panel->FindWindow(RestorePanel::RestoreId)->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(Pump([&] { return panel->GetOutcomeText()->GetLabel() == "t1882\nt1885[7]\nt1886[7]"; }, 300s))
        << panel->GetOutcomeText()->GetLabel();
    EXPECT_EQ(root.ReadFile("d/Early/C/data/one"), "mine");
    EXPECT_EQ(root.ReadFile("d/Early/C/data/one (1)"), "1");
    EXPECT_EQ(prompter.Prompts(), std::vector<std::string>{});
}

} // namespace
