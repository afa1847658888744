// The system-state restore wizard against a fake service, from a folder
// staged before: the folder check, the set choice and its questions, the
// stored request, the run the service reports (written into state.dat with
// the sqlite3 program as the service would), and who may run it at all.
#include "conf/app/tavro_configuration.h"
#include "conf/panels/vss_progress_page.h"
#include "conf/panels/vss_restore_wizard.h"
#include "conf/panels/vss_results_page.h"
#include "conf/panels/vss_sets_page.h"
#include "conf/panels/vss_source_page.h"
#include "platform/drives/display_path.h"
#include "platform/drives/drive_map.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "runtime/folders/data_files.h"
#include "runtime/temp/temp_files.h"
#include "stores/manifest/manifest.h"
#include "stores/state/state_database.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/modal_driver.h"
#include "tests/conf/support/vss_wizard_driver.h"
#include "tests/conf/support/wizard_driver.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/stores/manifest_text.h"
#include "tests/support/as_nobody.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/staged_configuration.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/checklst.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/radiobut.h>
#include <wx/mstream.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>

namespace {

constexpr std::int64_t kBackupTime = 1700000000;

// Set 12 holds the directory service's writer, 13 the writer whose
// restart detail differs, 14 a writer that failed; 15 has no components.
const char kSimpleMap[] = "CATEGORIES\r\n"
                          "14:7|Failed writer\r\n"
                          "12:3|Directory\r\n"
                          "13:3|Registry\r\n"
                          "15:1|Documents\r\n"
                          "\r\n"
                          "FILES\r\n"
                          "C:\\Windows\\ntds.dit|12\r\n"
                          "C:\\Windows\\system.hiv|13\r\n"
                          "\r\n";

// Runs the wizard in a modal loop against a fake service, and plays the rest of that service by
// hand. A test's script goes through RunWizard into driver, which calls it once the wizard is
// modal; Starts reads what the service was sent, and State reads or changes state.dat, through
// which the service's results come back. Texts appear in the expectations as their ids with
// arguments in brackets, so "t1825[-7]" is text 1825 given -7.
class VssRestoreWizardTest : public ConfTest {
protected:
    void SetUp() override
    {
        ConfTest::SetUp();
        SetPrompter(&driver);
        // The utility's main window, which gets its own copy of every pipe
        // event.
        frame = new wxFrame(nullptr, wxID_ANY, "main");
        wxTheApp->SetTopWindow(frame);
        ASSERT_TRUE(PrepareStateDb());
        // A folder that a restore from the restore tab staged: the metadata,
        // the configuration, simple.map and the sets' files.
        root.WriteFile("stage/VSS/BackupComponents.xml", "");
        // The paths are below the machine root, which the program sees as drive C:, so
        // "stage/simple.map" is C:\stage\simple.map to the wizard.
        root.WriteFile("stage/simple.map", kSimpleMap);
        root.WriteFile("stage/backuptime", std::to_string(kBackupTime) + "\n");
        root.WriteFile("stage/C/Windows/ntds.dit", "staged");
        root.WriteFile("stage/C/Windows/system.hiv", "staged");
        WriteStagedConfiguration(wxS("C:\\stage"),
                                 {{12, {wxS("C:\\Windows"), wxS("VSS\\b2014c9e-8711-4c5c-a5a9-3cf384484757\\*")}},
                                  {13, {wxS("VSS\\76fe1ac4-15f7-4bcd-987e-8e1acb462fb7\\*")}}});
        // This folder has the component document and simple.map but neither backuptime nor a
        // staged configuration, and the wizard has to refuse it just as it refuses a folder that
        // does not exist.
        root.WriteFile("nometadata/VSS/BackupComponents.xml", "");
        root.WriteFile("nometadata/simple.map", kSimpleMap);
        service.Start();
        ASSERT_TRUE(ConnectPipeToService());
    }
    void TearDown() override
    {
        ConfTest::TearDown();
        service.Stop();
    }

    // The call comes back only after the modal run has ended, so checks after it see the final
    // state. An ASSERT that fails in the script leaves just the script; the test itself goes on
    // after RunWizard.
    void RunWizard(const std::function<void(VssRestoreWizard&)>& script, const wxString& folder = wxS("C:\\stage"))
    {
        driver.drive = script;
        auto* wizard = new VssRestoreWizard(frame, GetConfigurationApp().GetPipeThread(), kBackupTime, folder);
        wizard->Run();
        wizard->Destroy();
    }

    // A backup of the metadata and of set 13's file, and a temp folder for
    // the staging folders.
    void ImportBackup()
    {
        using manifest_test::Version;
        const Version version{kBackupTime, kBackupTime, kBackupTime, 6, -1, manifest_test::kHash, 6, 32};
        // One version serves every record. The first four records are the metadata and the fifth
        // is the file of set 13; the staging test counts on this split when it expects one restore
        // of 4 files and one of 1.
        const std::vector<manifest_test::Record> records = {
            {"VSS\\BackupComponents.xml", {version}}, {"VSS\\{w}\\WriterMetadata.xml", {version}},
            {"conf.dat", {version}},                 {"simple.map", {version}},
            {"C:\\Windows\\system.hiv", {version}},
        };
        {
            const std::string text = manifest_test::GenerateServerText(root.Posix("manifest.txt"), records);
            ManifestPtr manifest = OpenManifest(wxString(), false);
            ASSERT_TRUE(manifest && manifest->IsOpen());
            wxMemoryInputStream stream(text.data(), text.size());
            ASSERT_TRUE(manifest->ImportManifest(stream));
        }
        // Writing a file creates tmp itself. TEMP points there just while InitTempDirectory runs;
        // the utility's own folder is then tmp/vantor.
        root.WriteFile("tmp/.keep", "");
        ScopedEnvironmentVariable temp("TEMP", "C:\\tmp");
        ASSERT_TRUE(InitTempDirectory());
    }

    // Checks or unchecks a set as a user's click would. wxCheckListBox::Check sends no event, so
    // the event is built by hand and processed at once; when Toggle returns, the page has reacted
    // and the state of Next can be read.
    static void Toggle(VssRestoreWizard& wizard, const wxString& name, bool checked)
    {
        wxCheckListBox* list = wizard.GetSetsPage()->GetSetList();
        const int index = list->FindString(name);
        ASSERT_NE(index, wxNOT_FOUND) << name;
        list->Check(index, checked);
        wxCommandEvent toggled(wxEVT_CHECKLISTBOX, VssSetsPage::SetListId);
        toggled.SetInt(index);
        toggled.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(toggled);
    }

    // Runs sql on state.dat with the sqlite3 program and gives back its output, one line for each
    // row, as in "0\n" for a count of none. Changes go through it too, with the output ignored.
    // The path check is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    std::string State(const std::string& sql) const
    {
        std::string path;
        EXPECT_TRUE(ToPosixPath(GetDataFilePath(0).ToStdWstring(), path));
        return SqliteOutput(path, sql + "\n");
    }

    // The VSS restore requests sent to the service, newest last.
    std::vector<std::string> Starts()
    {
        // The space after 85 is part of the prefix, so a message 850 would not match. The last
        // number is the id of the stored request: "plain 85 0 3" starts request 3.
        std::vector<std::string> starts;
        for (const std::string& detail : service.Details())
            if (detail.rfind("plain 85 ", 0) == 0)
                starts.push_back(detail);
        return starts;
    }

    VssWizardDriver driver;
    FakeService service;
    wxFrame* frame = nullptr;
};

std::vector<wxString> Items(wxCheckListBox* list)
{
    std::vector<wxString> items;
    for (unsigned index = 0; index < list->GetCount(); ++index)
        items.push_back(list->GetString(index) + (list->IsChecked(index) ? wxS(" [x]") : wxS("")));
    return items;
}

TEST_F(VssRestoreWizardTest, AFolderIsTakenOnlyWithItsMetadata)
{
    RunWizard([&](VssRestoreWizard& wizard) {
        SourcePage* page = wizard.GetSourcePage();
        EXPECT_TRUE(page->GetFolderChoice()->GetValue());
        EXPECT_TRUE(page->GetFolderText()->IsEnabled());
        const struct {
            const char* folder;
            const char* message;
        } refused[] = {
            {"", "message t1801|t1805"},
            {"C:\\nometadata", "message t1801|t1806"},
            {"C:\\missing", "message t1801|t1806"},
        };
        for (const auto& test : refused) {
            SCOPED_TRACE(test.folder);
            page->GetFolderText()->SetValue(test.folder);
            // Prompts pile up over the run, and the last two rows expect the same message. Only a
            // grown count shows that this click raised a prompt of its own; the text could still
            // be the one before.
            const size_t before = driver.Prompts().size();
            ASSERT_TRUE(Click(wizard.GetNextButton()));
            ASSERT_TRUE(Pump([&] { return driver.Prompts().size() > before; }));
            EXPECT_EQ(driver.Prompts().back(), test.message);
            EXPECT_EQ(PageName(wizard), "SourcePage");
        }
        page->GetFolderText()->SetValue("C:\\stage");
        ASSERT_TRUE(Next(wizard));
        EXPECT_EQ(PageName(wizard), "VssSetsPage");
        EXPECT_EQ(wizard.GetHelper().GetBackupTime(), kBackupTime);
    });
    EXPECT_EQ(driver.waits, 0) << "everything was staged already";
}

TEST_F(VssRestoreWizardTest, NextWaitsForACheckedSet)
{
    RunWizard([&](VssRestoreWizard& wizard) {
        ASSERT_TRUE(Next(wizard));
        wxCheckListBox* list = wizard.GetSetsPage()->GetSetList();
        // The sets with components, in simple.map's order.
        EXPECT_EQ(Items(list), (std::vector<wxString>{"Failed writer", "Directory", "Registry"}));
        EXPECT_FALSE(wizard.GetNextButton()->IsEnabled());
        Toggle(wizard, "Registry", true);
        EXPECT_TRUE(wizard.GetNextButton()->IsEnabled());
        Toggle(wizard, "Registry", false);
        EXPECT_FALSE(wizard.GetNextButton()->IsEnabled());
        // Nothing to hold back on the page before.
        ASSERT_TRUE(Back(wizard));
        EXPECT_TRUE(wizard.GetNextButton()->IsEnabled());
    });
}

// The request follows the sets: one the user declined to go on with is
// reused only while the sets and the option stay, and the directory
// service's question comes every time.
TEST_F(VssRestoreWizardTest, ChangedSetsStoreANewRequestAndTheDirectoryQuestionIsAlwaysAsked)
{
    // Each request gives a line of id, authoritative flag and set ids, so "2:1:12" is request 2,
    // authoritative, for set 12. The join leaves out a request without rows in vss_results.
    const auto requests = [&] {
        return State("SELECT r.vss_restore_id || ':' || r.authoritative || ':' || group_concat(s.backup_set_id) "
                     "FROM vss_restores r JOIN vss_results s USING (vss_restore_id) GROUP BY r.vss_restore_id;");
    };
    RunWizard([&](VssRestoreWizard& wizard) {
        ASSERT_TRUE(Next(wizard));
        Toggle(wizard, "Directory", true);
        // The request is stored even though the answer is No, so the first round leaves request 1
        // behind. The second round asks again yet adds no row, which shows the reuse.
        for (int attempt = 0; attempt < 2; ++attempt) {
            driver.Answer({wxID_NO});
            const size_t before = driver.Prompts().size();
            ASSERT_TRUE(Click(wizard.GetNextButton()));
            ASSERT_TRUE(Pump([&] { return driver.Prompts().size() > before; }));
            EXPECT_EQ(driver.Prompts().back(), "message t1812|t1811");
            EXPECT_EQ(PageName(wizard), "VssSetsPage");
        }
        EXPECT_EQ(requests(), "1:0:12\n");

        wizard.GetSetsPage()->GetAuthoritativeBox()->SetValue(true);
        driver.Answer({wxID_NO});
        ASSERT_TRUE(Click(wizard.GetNextButton()));
        // The prompt's text equals the one from the rounds before and would end the wait at once;
        // the stored requests must have changed as well.
        ASSERT_TRUE(Pump([&] { return driver.Prompts().back() == "message t1812|t1811" && requests() != "1:0:12\n"; }));
        EXPECT_EQ(requests(), "1:0:12\n2:1:12\n");

        // The authoritative box stays checked, hence 3:1:13. Without set 12 no question is asked,
        // so no answer is scripted and Next goes through to the progress page. Only now is a start
        // sent: the two declined requests never reached the service.
        Toggle(wizard, "Directory", false);
        Toggle(wizard, "Registry", true);
        const size_t before = driver.Prompts().size();
        ASSERT_TRUE(Next(wizard));
        EXPECT_EQ(driver.Prompts().size(), before) << "no directory service set";
        EXPECT_EQ(PageName(wizard), "ProgressPage");
        EXPECT_EQ(requests(), "1:0:12\n2:1:12\n3:1:13\n");
        ASSERT_TRUE(Pump([&] { return Starts().size() == 1; }));
        EXPECT_EQ(Starts().back(), "plain 85 0 3");
    });
}

TEST_F(VssRestoreWizardTest, FailedWriterSetsAreNamedBeforeTheyAreRestored)
{
    // Of the two checked sets the message names just the one whose writer failed. This question
    // comes before a request is stored, unlike the directory service's, so No leaves vss_restores
    // empty.
    RunWizard([&](VssRestoreWizard& wizard) {
        ASSERT_TRUE(Next(wizard));
        Toggle(wizard, "Failed writer", true);
        Toggle(wizard, "Registry", true);
        driver.Answer({wxID_NO});
        ASSERT_TRUE(Click(wizard.GetNextButton()));
        ASSERT_TRUE(Pump([&] { return !driver.Prompts().empty(); }));
        EXPECT_EQ(driver.Prompts().back(), "message t1843|t1842\n\nFailed writer\n");
        EXPECT_EQ(PageName(wizard), "VssSetsPage");
        EXPECT_EQ(State("SELECT count(*) FROM vss_restores;"), "0\n");
    });
}

// What the service stored is shown per set and overall, each piece in its
// colour.
TEST_F(VssRestoreWizardTest, TheServicesReportMovesTheGaugeAndEndsInTheResults)
{
    const wxColour normal = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
    const wxColour green(0, 128, 0);
    const wxColour red(128, 0, 0);
    // Component result 2 is shown as t1819 in green, 1 as t1820 and 3 as t1821, both in red. The
    // writer status -7 appears inside its text, t1825[-7]. The overall line is green t1831 for
    // result 0, red t1839 for 0x4230B and red t1832 with the number for -35.
    const struct {
        const char* set;
        int componentResult;
        int writerStatus;
        int flags;
        std::int32_t result;
        // Each piece with its colour, in order.
        std::vector<std::pair<wxString, wxColour>> pieces;
    } cases[] = {
        {"Directory", 2, 0, 0x21, 0,
         {{"Directory: ", normal}, {"t1819", green}, {"\n", normal}, {"t1822[t1823]\n", normal},
          {"t1822[t1824]\n", normal}, {"\n", normal}, {"t1830", normal}, {"t1831", green}}},
        {"Registry", 1, -7, 0x42, 0x4230B,
         {{"Registry: ", normal}, {"t1820", red}, {"\n", normal}, {"t1822[t1844]\n", normal},
          {"t1822[t1825[-7]]\n", normal}, {"\n", normal}, {"t1830", normal}, {"t1839", red}}},
        {"Directory", 3, 5, 0x42, -35,
         {{"Directory: ", normal}, {"t1821", red}, {"\n", normal}, {"t1822[t1829]\n", normal}, {"\n", normal},
          {"t1830", normal}, {"t1832[-35]", red}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.result);
        // No unfinished restore to resume.
        State("DELETE FROM vss_results; DELETE FROM vss_restores;");
        driver.Answer({wxID_YES});
        RunWizard([&](VssRestoreWizard& wizard) {
            ASSERT_TRUE(Next(wizard));
            Toggle(wizard, test.set, true);
            ASSERT_TRUE(Next(wizard));
            ProgressPage* progress = wizard.GetProgressPage();
            EXPECT_FALSE(wizard.GetBackButton()->IsEnabled());
            EXPECT_FALSE(wizard.GetNextButton()->IsEnabled());
            const std::int64_t id = wizard.GetVssRestoreId();
            // The service has to hold this run's request before the test reports on it in the
            // service's name.
            ASSERT_TRUE(Pump([&] { return !Starts().empty() && Starts().back() == "plain 85 0 " + std::to_string(id); }));

            service.Send(PipeMessage(PipeMessageCode::VssRestoreProgress, std::int64_t(40)));
            ASSERT_TRUE(Pump([&] { return progress->GetGauge()->GetValue() == 40; }));
            // What the service's restore thread stores before it says so.
            State("UPDATE vss_restores SET start_time = 1, end_time = 2, result = " + std::to_string(test.result) +
                  " WHERE vss_restore_id = " + std::to_string(id) + ";\n"
                  "UPDATE vss_results SET component_result = " + std::to_string(test.componentResult) +
                  ", writer_status = " + std::to_string(test.writerStatus) +
                  ", restore_flags = " + std::to_string(test.flags) +
                  " WHERE vss_restore_id = " + std::to_string(id) + ";");
            // The message carries 0 in each case although the stored results differ, so the page
            // must take the result from state.dat. That is why the rows are updated before it is
            // sent.
            service.Send(PipeMessage(PipeMessageCode::VssRestoreStop, std::int32_t(0)));
            ASSERT_TRUE(Pump([&] { return PageName(wizard) == "ResultsPage"; }));
            EXPECT_FALSE(progress->IsListening());
            EXPECT_FALSE(wizard.GetBackButton()->IsEnabled());

            wxTextCtrl* text = wizard.GetResultsPage()->GetText();
            wxString expected;
            for (const auto& piece : test.pieces)
                expected += piece.first;
            ASSERT_EQ(text->GetValue(), expected);
            // Looks at the style of each piece's first character: "Directory: " has 11 characters,
            // so "t1819" is checked at 11 and the line break after it at 16. The offsets hold only
            // because the whole text was asserted first.
            long position = 0;
            for (const auto& [piece, colour] : test.pieces) {
                wxTextAttr style;
                ASSERT_TRUE(text->GetStyle(position, style)) << piece;
                EXPECT_EQ(ColourText(style.GetTextColour()), ColourText(colour)) << piece;
                position += long(piece.length());
            }
        });
    }
}

TEST_F(VssRestoreWizardTest, CancelWhileTheRestoreRunsAsksTheServiceToStopIt)
{
    driver.Answer({wxID_YES});
    RunWizard([&](VssRestoreWizard& wizard) {
        ASSERT_TRUE(Next(wizard));
        Toggle(wizard, "Directory", true);
        ASSERT_TRUE(Next(wizard));
        ASSERT_TRUE(wizard.GetProgressPage()->IsListening());
        ASSERT_TRUE(Click(wizard.FindWindow(wxID_CANCEL)));
        ASSERT_TRUE(Pump([&] { return !wizard.IsModal(); }));
    });
    // The request to stop may arrive after the wizard has closed, so this waits for it instead of
    // reading the messages at once.
    EXPECT_TRUE(service.WaitFor("plain 86"));
}

TEST_F(VssRestoreWizardTest, WithoutARequestTheProgressPageOffersOnlyCancel)
{
    // A state database that cannot take the request.
    State("DROP TABLE vss_results;");
    // A request that cannot be stored does not hold the wizard on the sets page. It goes on to the
    // progress page, which shows t1816, does not listen and sends no start.
    RunWizard([&](VssRestoreWizard& wizard) {
        ASSERT_TRUE(Next(wizard));
        Toggle(wizard, "Registry", true);
        ASSERT_TRUE(Next(wizard));
        EXPECT_FALSE(wizard.GetProgressPage()->IsListening());
        EXPECT_EQ(wizard.GetProgressPage()->GetText()->GetLabel(), "t1816");
        EXPECT_FALSE(wizard.GetNextButton()->IsEnabled());
        EXPECT_FALSE(wizard.GetBackButton()->IsEnabled());
    });
    EXPECT_TRUE(Starts().empty());
}

// From the backup: a private folder of the utility's temp folder, made
// once, into which only what it lacks is staged; a later run offers to go
// on with the sets that were not restored.
TEST_F(VssRestoreWizardTest, StagingFromTheBackupFetchesOnlyWhatTheFolderLacks)
{
    ASSERT_NO_FATAL_FAILURE(ImportBackup());

    // beforeWait is given the dialog, not the wizard, so the script has to leave the wizard here
    // before its first Next can bring up a wait.
    VssRestoreWizard* shown = nullptr;
    // The folder's place below the machine root.
    const auto below = [](const wxString& folder) {
        // Cuts off "C:\" and turns the separators, so "C:\tmp\vantor" becomes "tmp/vantor", as
        // WriteFile takes it.
        wxString path = folder.Mid(3);
        path.Replace(wxS("\\"), wxS("/"));
        return path.utf8_string();
    };
    // What the service's restore puts into the folder.
    driver.beforeWait = [&](wxDialog&) {
        const wxString folder = shown->GetHelper().GetStagingDirectory();
        // The prompter counts a wait before it calls this, so 1 is the first wait, for the
        // metadata, and 2 the one for the set's file.
        if (driver.waits == 1) {
            root.WriteFile(below(folder) + "/VSS/BackupComponents.xml", "");
            root.WriteFile(below(folder) + "/VSS/{w}/WriterMetadata.xml", "");
            root.WriteFile(below(folder) + "/simple.map", kSimpleMap);
            WriteStagedConfiguration(folder, {{13, {wxS("C:\\Windows")}}});
        } else {
            root.WriteFile(below(folder) + "/C/Windows/system.hiv", "");
        }
        // Only the restore now being waited for has no end time. It is marked as ended with
        // success before the dialog shows, so the dialog finds it finished.
        State("UPDATE restores SET end_time = 1, result = 0 WHERE end_time IS NULL;");
    };
    wxString staging;
    driver.drive = [&](VssRestoreWizard& wizard) {
        shown = &wizard;
        EXPECT_TRUE(wizard.GetSourcePage()->GetBackupChoice()->GetValue());
        ASSERT_TRUE(Next(wizard));
        EXPECT_EQ(driver.waits, 1);
        staging = wizard.GetHelper().GetStagingDirectory();
        EXPECT_TRUE(staging.StartsWith(GetTempDirectory())) << staging;
        EXPECT_EQ(std::filesystem::status(root.Posix(below(staging))).permissions(),
                  std::filesystem::perms::owner_all);
        EXPECT_EQ(Items(wizard.GetSetsPage()->GetSetList()),
                  (std::vector<wxString>{"Failed writer", "Directory", "Registry"}));

        // Going back and on leads through the staging check again; the same folder is kept and
        // holds the metadata already, so no second wait comes up.
        ASSERT_TRUE(Back(wizard));
        ASSERT_TRUE(Next(wizard));
        EXPECT_EQ(driver.waits, 1) << "nothing was missing";
        EXPECT_EQ(wizard.GetHelper().GetStagingDirectory(), staging);

        Toggle(wizard, "Registry", true);
        ASSERT_TRUE(Next(wizard));
        EXPECT_EQ(driver.waits, 2);
        EXPECT_EQ(PageName(wizard), "ProgressPage");
    };
    // The script is already in driver.drive, which RunWizard here assigns to itself unchanged.
    // With no folder given, the wizard starts with the backup as its source.
    RunWizard(driver.drive, wxString());
    // The metadata's restore, then the set's; each into the folder.
    EXPECT_EQ(State("SELECT r.internal || ':' || count(*) FROM restores r JOIN restore_files f USING (restore_id) "
                    "GROUP BY r.restore_id ORDER BY r.restore_id;"),
              "1:4\n0:1\n");

    // The restore never ran: the next run offers to go on with its sets.
    driver.Answer({wxID_YES});
    // With the offer accepted the wizard opens on the sets page, the earlier choice checked and
    // the earlier staging folder filled in, so Next is enabled without a toggle.
    RunWizard([&](VssRestoreWizard& wizard) {
        EXPECT_EQ(PageName(wizard), "VssSetsPage");
        EXPECT_EQ(Items(wizard.GetSetsPage()->GetSetList()),
                  (std::vector<wxString>{"Failed writer", "Directory", "Registry [x]"}));
        // Shown in its Linux form.
        EXPECT_EQ(wizard.GetSourcePage()->GetFolderText()->GetValue(), ToDisplayPath(staging.ToStdWstring()));
        EXPECT_TRUE(wizard.GetNextButton()->IsEnabled());
    }, wxString());
    EXPECT_EQ(driver.Prompts().back(), "message t1835|t1834");
}

// A failed staging shows its error, a cancelled one nothing; either way
// the page stays.
TEST_F(VssRestoreWizardTest, AStagingThatFailsOrIsCancelledKeepsThePage)
{
    ASSERT_NO_FATAL_FAILURE(ImportBackup());
    const struct {
        bool cancel;
        std::vector<std::string> prompts;
    } cases[] = {
        {false, {"dialog ErrorDialog|t1367[t1002]"}},
        {true, {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.cancel);
        driver.beforeWait = [&](wxDialog& wait) {
            // The dialog is not modal yet, so the click on Cancel is queued and handled once
            // events are dispatched again.
            if (test.cancel) {
                wxCommandEvent cancel(wxEVT_BUTTON, wxID_CANCEL);
                wait.GetEventHandler()->AddPendingEvent(cancel);
            } else {
                // An end time with a negative result marks the restore as failed; the dialog finds
                // it so when it shows, and the error then appears as t1367 with t1002.
                State("UPDATE restores SET end_time = 1, result = -35 WHERE end_time IS NULL;");
            }
        };
        RunWizard(
            [&](VssRestoreWizard& wizard) {
                // The dialog runs within the page change, so the end of the wait is known by two
                // signs: the count has grown and no such dialog is left.
                const int waits = driver.waits;
                ASSERT_TRUE(Click(wizard.GetNextButton()));
                // The wait ends inside the page change, which then stays.
                ASSERT_TRUE(Pump([&] { return driver.waits > waits && !FindTopLevel<WaitForRestoreDlg>(); }));
                EXPECT_EQ(PageName(wizard), "SourcePage");
            },
            wxString());
        EXPECT_EQ(driver.Prompts(), test.prompts);
        // A new value in the same object: prompts, count and hooks start over, while the pointer
        // given to SetPrompter stays valid.
        driver = VssWizardDriver();
    }
}

// A backup time before any system state was backed up offers none.
TEST_F(VssRestoreWizardTest, OnlyASystemStateThatWasBackedUpIsOffered)
{
    // The order counts: ImportBackup is not undone between the rows, so the one without a backup
    // has to come first.
    const struct {
        bool backedUp;
        const char* label;
    } cases[] = {
        {false, "t1889"},
        {true, "t1803[t1001|"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        if (test.backedUp) {
            ASSERT_NO_FATAL_FAILURE(ImportBackup());
        }
        RunWizard(
            [&](VssRestoreWizard& wizard) {
                SourcePage* page = wizard.GetSourcePage();
                EXPECT_TRUE(page->GetBackupChoice()->GetLabel().StartsWith(test.label))
                    << page->GetBackupChoice()->GetLabel();
                // With a backup its choice is enabled and the folder field is off; without one the
                // wizard falls back to the folder.
                EXPECT_EQ(page->GetBackupChoice()->IsEnabled(), test.backedUp);
                EXPECT_EQ(page->GetFolderChoice()->GetValue(), !test.backedUp);
                EXPECT_EQ(page->GetFolderText()->IsEnabled(), !test.backedUp);
            },
            wxString());
    }
}

// An administrator who is not root and may not write in the temp folder is
// told so, not that the disk is full; the folder shows in its Linux form.
TEST_F(VssRestoreWizardTest, ATempFolderTheUserMayNotWriteToIsNamedAsSuch)
{
    ASSERT_NO_FATAL_FAILURE(ImportBackup());
    // Membership in this group is what lets nobody run the wizard here; the ordinary user of the
    // next test lacks it and is turned away.
    const struct group* administrators = getgrnam(GetAdministratorsGroupName().utf8_str());
    ASSERT_NE(administrators, nullptr) << "no group " << GetAdministratorsGroupName();
    // With 0755 the owner alone may write, so nobody can enter the temp folder but cannot make a
    // staging folder in it.
    ASSERT_EQ(chmod(root.Posix("tmp/vantor").c_str(), 0755), 0);
    {
        ThreadAsNobody administrator({administrators->gr_gid});
        RunWizard(
            [&](VssRestoreWizard& wizard) {
                ASSERT_TRUE(wizard.GetSourcePage()->GetBackupChoice()->GetValue());
                const size_t before = driver.Prompts().size();
                ASSERT_TRUE(Click(wizard.GetNextButton()));
                ASSERT_TRUE(Pump([&] { return driver.Prompts().size() > before; }));
                EXPECT_EQ(PageName(wizard), "SourcePage");
            },
            wxString());
    }
    EXPECT_EQ(driver.Prompts(), std::vector<std::string>{"message t1801|t1890[" + root.Path() + "/tmp/vantor]"});
}

TEST_F(VssRestoreWizardTest, AnOrdinaryUserIsToldAndNothingIsStored)
{
    ThreadAsNobody ordinaryUser;
    // Run has to stop before the modal loop, so a script that is called at all is the failure.
    driver.drive = [](VssRestoreWizard&) { ADD_FAILURE() << "the wizard ran"; };
    auto* wizard = new VssRestoreWizard(frame, GetConfigurationApp().GetPipeThread(), kBackupTime, wxString());
    wizard->Run();
    wizard->Destroy();
    EXPECT_EQ(driver.Prompts(), std::vector<std::string>{"message t1833|t1851"});
    EXPECT_EQ(State("SELECT count(*) FROM vss_restores; SELECT count(*) FROM restores;"), "0\n0\n");
}

} // namespace
