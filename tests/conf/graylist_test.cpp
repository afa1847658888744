// The graylist box of the Options tab in the real main window: what the
// user had chosen inside a graylisted folder after the option changes, as
// the estimate counts it, as the File system tab shows it and as Save
// writes it to conf.dat (read back by the sqlite3 program).
#include "client/settings/option_accessors.h"
#include "conf/panels/options_panel.h"
#include "conf/selection/filesystem_panel.h"
#include "conf/selection/shell_tree.h"
#include "stores/scan/scan_cache.h"
#include "stores/selection/always_excluded.h"
#include "tests/conf/pages_fixture.h"
#include "tests/conf/support/shell_tree_paths.h"
#include "tests/stores/config_fixture.h"

namespace {

constexpr int FilesystemPage = 1;
constexpr int OptionsPage = 3;

class GraylistTest : public PagesTest {
protected:
    // C:\usr is graylisted: always excluded while the option is off.
    void SetUp() override
    {
        PagesTest::SetUp();
        root.WriteFile("usr/share/docs/a.txt", std::string(100, 'a'));
        root.WriteFile("usr/share/docs/b.txt", std::string(50, 'b'));
        root.WriteFile("usr/share/icons/i.png", std::string(9, 'i'));
        root.WriteFile("usr/lib/x.so", std::string(7, 'x'));
        root.WriteFile("data/music/song.ogg", std::string(40, 's'));
        // Beside the Windows folder (C:\var\lib\windows).
        root.WriteFile("var/lib/misc/m.txt", std::string(3, 'm'));
        // A set-up machine: its scan cache exists, and nothing waits for a scan.
        ScanCache();
        SetState(L"fs_scan", 0);
        SetState(L"set_scan", 0);
    }

    // The main window over a conf.dat whose file-system selection is rows.
    void Open(const std::string& rows)
    {
        GetAlwaysExcludedCache().Get(true, false);
        Conf(std::string(kConfSchema) + "INSERT INTO filesystem VALUES " + rows + ";");
        store = new ConfigurationStore();
        model = new SelectedFiles(store, GetConfigurationApp().GetStatCache());
        frame = new MainFrame(GetConfigurationApp(), store, model);
        frame->Show();
        tree = frame->GetFilesystemPanel()->GetTree();
    }

    std::string Conf(const std::string& query) const { return SqliteOutput(root.Posix("etc/vantor/conf.dat"), query); }

    // "files bytes" of the estimate once it has nothing left to do.
    std::string Estimate() const
    {
        if (!Pump([&] { return model->IsIdle(); }))
            return "busy";
        const Calculator::Totals totals = model->GetCalculator().GetTotals();
        return std::to_string(totals.files) + " " + std::to_string(totals.bytes);
    }

    // A click on the graylist box of the Options tab.
    void ClickGraylist()
    {
        frame->GetNotebook()->SetSelection(OptionsPage);
        wxCheckBox* box = Box(frame->GetNotebook()->GetPage(OptionsPage), "t1353");
        const bool was = box->GetValue();
        Click(box);
        ASSERT_TRUE(Pump([&] { return box->GetValue() != was; }));
    }

    // The box of the tree's item for path, the folders above it expanded;
    // 0 when the tree does not list it.
    int CheckImage(const wxString& path)
    {
        frame->GetNotebook()->SetSelection(FilesystemPage);
        const wxTreeItemId item = ExpandToPath(*tree, path);
        return item.IsOk() ? tree->GetCheckImage(item) : 0;
    }

    // The frame's Save, every question answered OK.
    void Save()
    {
        prompter.Answer({wxID_OK, wxID_OK, wxID_OK});
        wxCommandEvent save(wxEVT_BUTTON, wxID_SAVE);
        frame->GetEventHandler()->ProcessEvent(save);
    }

    ConfigurationStore* store = nullptr;
    SelectedFiles* model = nullptr;
    ShellTree* tree = nullptr;
};

} // namespace

TEST_F(GraylistTest, TurningItOnBringsBackWhatWasChosenInsideAGraylistedFolder)
{
    Open("(2, 'C:'), (7, 'C:\\usr\\share\\docs')");
    EXPECT_EQ(Estimate(), "0 0");
    // C: stays expanded without C:\usr until the tree reads it anew.
    EXPECT_EQ(CheckImage(L"C:\\usr"), 0);
    ASSERT_TRUE(tree->IsExpanded(ExpandToPath(*tree, L"C:\\")));

    ClickGraylist();
    EXPECT_TRUE(GetGraylist());
    EXPECT_EQ(Estimate(), "2 150");
    EXPECT_EQ(model->GetPathState(L"C:\\usr\\share\\docs"), 7);
    EXPECT_EQ(CheckImage(L"C:\\usr"), 2);
    EXPECT_EQ(CheckImage(L"C:\\usr\\share\\docs"), 3);
    EXPECT_EQ(CheckImage(L"C:\\usr\\lib"), 1);

    Save();
    EXPECT_EQ(Dump(L"options", {"graylist"}), (std::map<std::string, std::string>{{"HKLM options graylist", "1"}}));
    EXPECT_EQ(GetState(L"fs_scan"), 1);
    EXPECT_EQ(Conf("SELECT state, folder FROM filesystem WHERE folder LIKE 'C:%' "
                   "ORDER BY folder;"),
              "2|C:\n7|C:\\usr\\share\\docs\n");
}

// With the whole drive chosen, turning the option on leaves the graylisted
// folders out until the user chooses them; off again, they stay out (the
// list excludes them anyway) and nothing asks for a scan or is written.
TEST_F(GraylistTest, OnAndOffAgainAsksForNoScanAndWritesNothing)
{
    Open("(7, 'C:')");
    const std::string whole = Estimate();
    ClickGraylist();
    EXPECT_EQ(model->GetPathState(L"C:\\usr"), 0);
    EXPECT_EQ(Estimate(), whole);
    EXPECT_EQ(CheckImage(L"C:\\"), 2);
    EXPECT_EQ(CheckImage(L"C:\\usr"), 1);

    ClickGraylist();
    EXPECT_FALSE(GetGraylist());
    EXPECT_EQ(Estimate(), whole);
    EXPECT_EQ(CheckImage(L"C:\\usr"), 0);

    Save();
    EXPECT_TRUE(Dump(L"options", {"graylist"}).empty());
    EXPECT_EQ(GetState(L"fs_scan"), 0);
    EXPECT_EQ(Conf("SELECT state, folder FROM filesystem WHERE folder LIKE 'C:%';"), "7|C:\n");
}

// Turned off, the graylisted folders leave the estimate, and the reset
// that cleared them leaves no trace in the chosen drive.
TEST_F(GraylistTest, TurningItOffTakesTheGraylistedFoldersOutOfTheEstimateAndLeavesTheDriveWhole)
{
    WriteSetting(MachineSettingsKey(L"options"), L"graylist", 1L);
    Open("(7, 'C:')");
    EXPECT_EQ(CheckImage(L"C:\\usr"), 3);

    ClickGraylist();
    // Only these two are outside C:\usr and the Windows folder (which holds the
    // registry).
    EXPECT_EQ(Estimate(), "2 43");
    EXPECT_EQ(model->GetExplicitSelections(L"C:"), (PathEntryList{{L"C:", 7}}));
    EXPECT_EQ(CheckImage(L"C:\\usr"), 0);
    EXPECT_EQ(CheckImage(L"C:\\"), 3);

    Save();
    EXPECT_EQ(Dump(L"options", {"graylist"}), (std::map<std::string, std::string>{{"HKLM options graylist", "0"}}));
    EXPECT_EQ(GetState(L"fs_scan"), 1);
    EXPECT_EQ(Conf("SELECT state, folder FROM filesystem WHERE folder LIKE 'C:%';"), "7|C:\n");
}

// Saved with the option on, the graylisted folders that the reset left out
// of the chosen drive are left out in conf.dat too.
TEST_F(GraylistTest, SavedOnTheResetFoldersAreOutOfTheChosenDriveInConfDat)
{
    Open("(7, 'C:')");
    ClickGraylist();
    EXPECT_EQ(CheckImage(L"C:\\usr"), 1);
    Save();
    EXPECT_EQ(GetState(L"fs_scan"), 1);
    EXPECT_EQ(Conf("SELECT state, folder FROM filesystem WHERE folder IN ('C:', "
                   "'C:\\usr');"),
              "5|C:\n0|C:\\usr\n");
}
