// The restore page on a manifest of its own, browsed through the real
// extension: the backup times of a day, the calendar, the checks that a new
// time clears, and what Restore stores, announces and refuses.
#include "client/settings/option_accessors.h"
#include "client/text/locale_pictures.h"
#include "conf/app/main_frame.h"
#include "conf/app/zet_date_picker_ctrl.h"
#include "conf/model/selected_files.h"
#include "conf/selection/file_list.h"
#include "conf/selection/shell_tree.h"
#include "runtime/folders/data_files.h"
#include "stores/config/configuration_store.h"
#include "stores/state/state_database.h"
#include "tests/conf/restore/restore_manifest.h"
#include "tests/conf/restore/restore_tab_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/conf/support/shell_tree_paths.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/as_nobody.h"

#include <wx/combo.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// Puts a manifest of known versions in place, shows the page over it and checks what the page
// lists and what a click on Restore leaves behind. A request is followed through four places: the
// prompter's messages, the pipe messages in sent, the restore tables of the state database and the
// status program's recorded arguments. SetUp has to finish before ShowPanel, since the page reads
// the manifest written there. The helpers for the time choice and the buttons process their events
// directly, so the handlers have run when they return; popups, keys and the status program need
// Pump.
class RestorePanelTest : public RestoreTabTest {
protected:
    void SetUp() override
    {
        RestoreTabTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone, so it has to
        // be checked here before going on.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(PrepareStateDb());
        SqliteOutput(root.Posix("var/lib/vantor/manifest.dat"), RestoreManifestSql());
    }

    // The text is sqlite3's own output: columns joined by a bar and a newline after each row,
    // which is why a count of none reads "0\n".
    std::string State(const std::string& sql) const
    {
        return SqliteOutput(root.Posix("var/lib/vantor/state.dat"), sql);
    }

    // Requests of the page's own, not the extension's copy of a simple.map.
    bool HasRestores() const { return State("SELECT COUNT(*) FROM restores WHERE internal = 0;") != "0\n"; }

    // Sorted, so that comparisons do not depend on the list's order. An index into the result is
    // therefore not a row number of the list.
    static std::vector<wxString> Rows(const FileList& list)
    {
        std::vector<wxString> rows;
        for (long row = 0; row < list.GetItemCount(); ++row)
            rows.push_back(list.GetRowPath(row));
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    // The choice keeps each backup time in its item's client data as a number, not as a pointer to
    // anything. These are seconds, while GetCurrentBackupTime gives milliseconds.
    static std::vector<std::int64_t> ListedTimes(const wxComboBox& choice)
    {
        std::vector<std::int64_t> times;
        for (unsigned item = 0; item < choice.GetCount(); ++item)
            times.push_back(std::int64_t(reinterpret_cast<std::intptr_t>(choice.GetClientData(item))));
        return times;
    }

    // SetSelection sends no event, so the one a user's choice would cause is built here and
    // handled before the helper returns.
    static void ChooseTime(RestorePanel& panel, int item)
    {
        panel.GetTimeChoice()->SetSelection(item);
        wxCommandEvent event(wxEVT_COMBOBOX, RestorePanel::TimeId);
        event.SetEventObject(panel.GetTimeChoice());
        panel.GetTimeChoice()->GetEventHandler()->ProcessEvent(event);
    }

    // Hands the page a button event without mouse input, so no Pump is needed. It hides the global
    // Click inside this class, which is why simulated mouse clicks are written ::Click.
    static void Click(RestorePanel& panel, int id)
    {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(panel.FindWindow(id));
        panel.FindWindow(id)->GetEventHandler()->ProcessEvent(event);
    }

    // The folder C:\docs of the tree, selected so that the list shows its files.
    wxTreeItemId SelectDocs(RestorePanel& panel)
    {
        ShellTree& tree = *panel.GetTree();
        // Goes down one level at a time, drive first, because the folder is looked up among the
        // children of the expanded drive.
        const wxTreeItemId drive = ExpandedChildWithPath(tree, tree.GetRootItem(), "C:");
        const wxTreeItemId docs = ExpandedChildWithPath(tree, drive, "C:\\docs");
        if (docs.IsOk())
            tree.SelectItem(docs);
        // Not OK when the folder was not found; callers assert IsOk before they use it.
        return docs;
    }

    // A program at C:\programs\recorder as the status program, which notes
    // its arguments.
    void RecordStatusProgram()
    {
        // The script is run by the real shell, so its output file is named by the host path and
        // not by a C: path.
        root.WriteFile("programs/recorder", "#!/bin/sh\necho \"$@\" > " + root.Posix("recorded") + "\n");
        // Without the execute bit the script could not be started as a program.
        chmod(root.Posix("programs/recorder").c_str(), 0755);
        wxRegKey settings(GetSettingsRegistryPath());
        ASSERT_TRUE(settings.Create() && settings.SetValue(L"StatusApplication", L"C:\\programs\\recorder"));
    }

    // The status program is a process of its own, so the file may be missing or unfinished at
    // first; it is opened anew on each try. Do not pass empty arguments: a missing file gives an
    // empty line too and would match at once.
    bool Recorded(const std::string& arguments)
    {
        return Pump([&] {
            std::string line;
            std::getline(std::ifstream(root.Posix("recorded")), line);
            return line == arguments;
        });
    }
};

// Grouping goes by the clock's minute, not by distance: 10:15:05 gives way to 10:15:40, 35 seconds
// later, while 10:16:02 is listed beside it though just 22 seconds apart.
TEST_F(RestorePanelTest, OfBackupsWithinOneMinuteTheDayListsTheLast)
{
    RestorePanel* panel = ShowPanel();
    ASSERT_TRUE(panel->HasBackups());
    const wxComboBox& choice = *panel->GetTimeChoice();
    EXPECT_EQ(ListedTimes(choice), (std::vector<std::int64_t>{At1015b, At1016}));
    ASSERT_EQ(choice.GetCount(), 2u);
    const wxString format = GetLocaleTimeFormat();
    EXPECT_EQ(choice.GetString(0), wxDateTime(time_t(At1015b)).Format(format));
    // Shows that the pinned time zone is in force; in UTC this moment would read 09:15.
    EXPECT_EQ(wxDateTime(time_t(At1015b)).Format("%H:%M"), "10:15");
    // The newest backup is preselected, here the second of two.
    EXPECT_EQ(choice.GetSelection(), 1);
    EXPECT_EQ(panel->GetCurrentBackupTime(), At1016 * 1000);
    // The tree shows that backup's drive, through the extension's folder.
    EXPECT_TRUE(ExpandedChildWithPath(*panel->GetTree(), panel->GetTree()->GetRootItem(), "C:").IsOk());
}

// Checks belong to one backup time. Item 1 is the 10:16 backup already shown and must leave them
// alone; item 0 is 10:15:40 and must drop them.
TEST_F(RestorePanelTest, ANewTimeClearsTheChecksAndEmptiesTheList)
{
    RestorePanel* panel = ShowPanel();
    ASSERT_TRUE(SelectDocs(*panel).IsOk());
    FileList& list = *panel->GetFileList();
    // The folder's files at 10:16, not its sub-folder.
    EXPECT_EQ(Rows(list), (std::vector<wxString>{"C:\\docs\\a.txt", "C:\\docs\\c.txt"}));
    ASSERT_GT(list.GetItemCount(), 0);
    list.ToggleRow(0);
    // 7 is the state of a checked path; after the change of time below the state is 0.
    EXPECT_EQ(panel->GetRestoreSelection().GetPathState(list.GetRowPath(0)), 7);

    // Choosing the same time again keeps everything.
    ChooseTime(*panel, 1);
    EXPECT_EQ(panel->GetRestoreSelection().GetPathState(list.GetRowPath(0)), 7);
    ChooseTime(*panel, 0);
    EXPECT_EQ(panel->GetCurrentBackupTime(), At1015b * 1000);
    EXPECT_EQ(panel->GetRestoreSelection().GetPathState(wxString()), 0);
    EXPECT_EQ(list.GetItemCount(), 0);
}

// The day and the tree are kept apart while the calendar is open: a new day refills the time
// choice at once, but the current backup time moves when the popup closes.
TEST_F(RestorePanelTest, TheCalendarOffersTheBackupDaysAndMovesTheTreeWhenItCloses)
{
    RestorePanel* panel = ShowPanel();
    wxZetDatePickerCtrl& picker = *panel->GetDatePicker();
    wxComboCtrl* combo = nullptr;
    // Takes the first combo control among the picker's children.
    for (wxWindow* child : picker.GetChildren())
        combo = combo ? combo : dynamic_cast<wxComboCtrl*>(child);
    ASSERT_TRUE(combo);
    combo->Popup();
    ASSERT_TRUE(Pump([&] { return panel->IsCalendarOpen(); }));
    wxDateTime lower;
    wxDateTime upper;
    ASSERT_TRUE(picker.GetCalendar()->GetDateRange(&lower, &upper));
    EXPECT_EQ(lower.FormatISODate(), "2024-03-01");
    EXPECT_EQ(upper.FormatISODate(), "2024-03-05");

    // While the calendar is open a day refills the times, the tree stays.
    picker.SetValue(wxDateTime(1, wxDateTime::Mar, 2024));
    // SetValue sends no event, so the change a click on a day would announce is made by hand.
    wxDateEvent changed(&picker, picker.GetValue(), wxEVT_DATE_CHANGED);
    picker.GetEventHandler()->ProcessEvent(changed);
    EXPECT_EQ(ListedTimes(*panel->GetTimeChoice()), std::vector<std::int64_t>{Day1});
    // Still the 10:16 backup, although the choice already lists the other day.
    EXPECT_EQ(panel->GetCurrentBackupTime(), At1016 * 1000);

    combo->Dismiss();
    ASSERT_TRUE(Pump([&] { return !panel->IsCalendarOpen(); }));
    EXPECT_EQ(panel->GetCurrentBackupTime(), Day1 * 1000);
}

// Checks the folder as a whole, takes one file out again, and follows the request down to the
// stored rows: c.txt must be missing, the sub-folder's b.txt present.
TEST_F(RestorePanelTest, ACheckedFolderWithAnUncheckedFileRestoresItsCheckedFiles)
{
    ASSERT_NO_FATAL_FAILURE(RecordStatusProgram());
    RestorePanel* panel = ShowPanel();
    const wxTreeItemId docs = SelectDocs(*panel);
    ASSERT_TRUE(docs.IsOk());
    panel->GetTree()->ToggleItem(docs);
    FileList& list = *panel->GetFileList();
    // The row is searched by path because the list's order is not assumed. Toggling it takes back
    // the check inherited from the folder.
    for (long row = 0; row < list.GetItemCount(); ++row)
        if (list.GetRowPath(row) == "C:\\docs\\c.txt")
            list.ToggleRow(row);
    // 5 and not 7: the folder stays checked, but no longer with everything below it.
    EXPECT_EQ(panel->GetRestoreSelection().GetPathState("C:\\docs"), 5);
    panel->GetTargetFolder()->SetValue("D:\\Out");
    Click(*panel, RestorePanel::RestoreId);

    EXPECT_EQ(prompter.Prompts(), std::vector<std::string>{});
    EXPECT_EQ(sent, std::vector<int>{int(PipeMessageCode::RestoreStart)});
    EXPECT_TRUE(Recorded("/show"));
    // The newest version of each at 10:16, into D:\Out by drive and path.
    EXPECT_EQ(State("SELECT manifest_path, target_path, file_size, overwrite FROM restore_files "
                    "JOIN restores USING (restore_id) WHERE internal = 0 ORDER BY manifest_path;"),
              "C:\\docs\\a.txt|D:\\Out\\C\\docs\\a.txt|3|0\n"
              "C:\\docs\\sub\\b.txt|D:\\Out\\C\\docs\\sub\\b.txt|5|0\n");
}

// A refusal has to be complete: one message, nothing sent over the pipe and no request stored.
TEST_F(RestorePanelTest, RestoreRefusesWhatItCannotRequest)
{
    const struct {
        const char* checked;
        const char* target;
        std::string message;
    } cases[] = {
        {"", "", "message t1796|t1795"},
        // A backup set holding the system state needs a staging folder.
        {"::S5:3", "", "message t1798|t1797"},
        // No drive D: on this machine: named as typed.
        {"::S5:3", "D:\\X", "message t1800|t1799[D:\\X]"},
    };
    for (const auto& c : cases) {
        RestorePanel* panel = ShowPanel();
        // An empty path means that nothing is checked, the case the first message is about.
        if (*c.checked)
            panel->GetRestoreSelection().SetPathState(c.checked, 7);
        panel->GetTargetFolder()->SetValue(c.target);
        Click(*panel, RestorePanel::RestoreId);
        EXPECT_EQ(prompter.Prompts(), std::vector<std::string>{c.message}) << c.checked << " " << c.target;
        EXPECT_EQ(sent, std::vector<int>{});
        EXPECT_FALSE(HasRestores());
        panel->GetParent()->Destroy();
        // Starts the next case with an empty record, since the prompts are compared as a whole.
        // The sent list needs no reset, as it has to stay empty throughout.
        prompter = RecordingPrompter();
    }
}

TEST_F(RestorePanelTest, TheSystemStateGoesIntoTheStagingFolder)
{
    RestorePanel* panel = ShowPanel();
    // The 3 at the end has both bits, 1 and 2, set; the set below has bit 1 alone.
    panel->GetRestoreSelection().SetPathState("::S5:3", 7);
    // A set without both bits restores nothing of its own.
    panel->GetRestoreSelection().SetPathState("::S6:1", 7);
    panel->GetTargetFolder()->SetValue("C:\\Stage");
    Click(*panel, RestorePanel::RestoreId);
    EXPECT_EQ(prompter.Prompts(), std::vector<std::string>{});
    // Files of C:\docs are absent because just the two sets are checked. VSS comes first since
    // upper case sorts before lower case in SQLite's default order.
    EXPECT_EQ(State("SELECT manifest_path, target_path FROM restore_files JOIN restores USING (restore_id) "
                    "WHERE internal = 0 ORDER BY manifest_path;"),
              "VSS\\w.xml|C:\\Stage\\VSS\\w.xml\n"
              "conf.dat|C:\\Stage\\conf.dat\n"
              "simple.map|C:\\Stage\\simple.map\n");
    // The staging folder also gets the backup's time in seconds, here 1709630162, so the files can
    // be told apart by backup.
    EXPECT_EQ(root.ReadFile("Stage/backuptime"), std::to_string(At1016) + "\n");
}

TEST_F(RestorePanelTest, AnOrdinaryUserGetsAMessageAndNothingIsStored)
{
    ASSERT_NO_FATAL_FAILURE(RecordStatusProgram());
    RestorePanel* panel = ShowPanel();
    panel->GetRestoreSelection().SetPathState("C:\\docs", 7);
    {
        // Covers the click alone, so that the checks afterwards can read the database and the
        // folders as root again.
        ThreadAsNobody nobody;
        Click(*panel, RestorePanel::RestoreId);
    }
    EXPECT_EQ(prompter.Prompts(), std::vector<std::string>{"message t1800|t1857"});
    EXPECT_EQ(sent, std::vector<int>{});
    EXPECT_FALSE(HasRestores());
    // The status program was not started either: its first act would have been to create this
    // file.
    EXPECT_FALSE(std::filesystem::exists(root.Posix("recorded")));
}

// Restore is clicked at the end with overwrite as the last choice, so the stored 1 comes from the
// radio and not from the default, which is the alternative.
TEST_F(RestorePanelTest, TheFolderChooserAndTheOverwriteChoiceThatTheRequestStores)
{
    ASSERT_NO_FATAL_FAILURE(RecordStatusProgram());
    RestorePanel* panel = ShowPanel();
    // The folder chooser goes through the prompter; cancelled, it changes nothing.
    panel->GetTargetFolder()->SetValue("D:\\Out");
    Click(*panel, RestorePanel::BrowseId);
    ASSERT_EQ(prompter.Prompts().size(), 1u);
    // Just the start is compared; it shows that the chooser was asked for through the prompter.
    EXPECT_EQ(prompter.Prompts()[0].rfind("dialog wxDirDialog|", 0), 0u);
    EXPECT_EQ(panel->GetTargetFolder()->GetValue(), "D:\\Out");

    // One of two, keeping at start.
    auto* overwrite = dynamic_cast<wxRadioButton*>(panel->FindWindow(RestorePanel::OverwriteId));
    auto* alternative = dynamic_cast<wxRadioButton*>(panel->FindWindow(RestorePanel::AlternativeId));
    ASSERT_TRUE(overwrite && alternative);
    EXPECT_TRUE(alternative->GetValue());
    // The alternative is clicked twice running, since a click on a chosen radio must not clear it.
    // The sequence ends on overwrite, which the query below relies on.
    for (wxRadioButton* chosen : {overwrite, alternative, alternative, overwrite}) {
        ASSERT_TRUE(::Click(chosen));
        EXPECT_TRUE(Pump([&] { return chosen->GetValue(); }));
        EXPECT_NE(overwrite->GetValue(), alternative->GetValue());
    }
    const wxTreeItemId docs = SelectDocs(*panel);
    ASSERT_TRUE(docs.IsOk());
    panel->GetTree()->ToggleItem(docs);
    Click(*panel, RestorePanel::RestoreId);
    // DISTINCT reduces the request's files to one row, so "1" means that they all carry the
    // choice.
    EXPECT_EQ(State("SELECT DISTINCT overwrite FROM restore_files JOIN restores USING (restore_id) "
                    "WHERE internal = 0;"),
              "1\n");
}

// The main window makes the page where the status program sends the user:
// with "confrestores" on, as it is when absent; the restore command and Alt+R
// select it.
TEST_F(RestorePanelTest, TheMainWindowHasThePageWhileConfRestoresIsOnAndRestoreSelectsIt)
{
    const struct {
        long option; // -1: absent
        bool hasPage;
    } cases[] = {{-1, true}, {0, false}};
    // The absent option has to come first, because SetOption writes a value that stays for the
    // rest of the test.
    for (const auto& c : cases) {
        if (c.option >= 0)
            SetOption(L"confrestores", c.option);
        // As a start with "/restore" leaves it for the window it opens.
        SetConfigWindowTab(RestorePage);
        auto* store = new ConfigurationStore();
        auto* frame = new MainFrame(GetConfigurationApp(), store, new SelectedFiles(store, GetConfigurationApp().GetStatCache()));
        frame->Show();
        wxNotebook* notebook = frame->GetNotebook();
        // The page is looked for at the end of the notebook, where it is added when it is there.
        const bool hasPage = dynamic_cast<RestorePanel*>(notebook->GetPage(notebook->GetPageCount() - 1)) != nullptr;
        EXPECT_EQ(hasPage, c.hasPage) << c.option;
        // Without the page, the history page is the closest there is.
        EXPECT_EQ(notebook->GetSelection(), c.hasPage ? RestorePage : RestorePage - 1);
        // The command counts as handled with or without the page; just its effect differs.
        EXPECT_TRUE(frame->MSWCommand(ShowRestorePageCommand, 0));
        if (c.hasPage) {
            EXPECT_EQ(notebook->GetSelection(), RestorePage);
            EXPECT_EQ(notebook->GetPageText(RestorePage), "t1800");
            // Moves away first, or Alt+R would be tested on a page that is already selected.
            notebook->SetSelection(0);
            notebook->SetFocus();
            ASSERT_TRUE(PressKey(notebook, 'r', wxMOD_ALT));
            EXPECT_TRUE(Pump([&] { return notebook->GetSelection() == RestorePage; }));
        }
        // Closes this case's window before the next one builds its own.
        DestroyTopLevelWindows();
    }
}

// The system-state and Verify buttons are there while their options are
// on, and Verify runs over the hashes the backups stored.
TEST_F(RestorePanelTest, TheSystemStateAndVerifyButtonsFollowTheirOptions)
{
    FakeService service;
    service.Start();
    // Connected before the page is made, since ShowPanel hands it the application's pipe thread.
    ASSERT_TRUE(ConnectPipeToService());
    RestorePanel* panel = nullptr;
    // Off first and on last, so that panel ends as the page that has a Verify button to click. A
    // new page is made for each value because the options are set before it is built.
    for (const long on : {0L, 1L}) {
        SetOption(L"vssbackupsetsupport", on);
        SetOption(L"savebackuptimehashes", on);
        panel = ShowPanel();
        EXPECT_EQ(panel->FindWindow(RestorePanel::SystemStateId) != nullptr, on == 1);
        EXPECT_EQ(panel->FindWindow(RestorePanel::VerifyId) != nullptr, on == 1);
    }
    Click(*panel, RestorePanel::VerifyId);
    EXPECT_EQ(prompter.Prompts(), std::vector<std::string>{"message Verify|No hashes stored."});
}

} // namespace
