/*
 * Builds the data a system-state restore needs, then runs the restore wizard twice and saves a
 * picture at each stop. One helper stages a folder on disk, the other writes a manifest with a
 * single backed-up file; both use the same backup time. The first run comes before the manifest
 * exists, the second after it. In the second, messages from the fake service and a finished
 * request in the restore database move the wizard to its last page.
 */
#include "tests/conf/vss_wizard_screenshots.h"

#include "conf/app/tavro_configuration.h"
#include "conf/panels/vss_progress_page.h"
#include "conf/panels/vss_restore_wizard.h"
#include "conf/panels/vss_sets_page.h"
#include "conf/panels/vss_source_page.h"
#include "platform/drives/drive_map.h"
#include "runtime/folders/data_files.h"
#include "stores/restores/vss_restore_db.h"
#include "stores/state/state_database.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/vss_wizard_driver.h"
#include "tests/conf/support/wizard_driver.h"
#include "tests/shell/namespace_fixture.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/staged_configuration.h"

#include <wx/button.h>
#include <wx/checklst.h>
#include <wx/gauge.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Shared by the staged folder, the manifest rows and the second wizard, so that all three speak of
// the same backup.
constexpr std::int64_t BackupTime = 1718000000;

// A folder that a restore from the restore tab staged.
bool StageFolder()
{
    std::string folder;
    if (!ToPosixPath(L"C:\\stage", folder))
        return false;
    std::filesystem::create_directories(folder + "/VSS");
    std::filesystem::create_directories(folder + "/C/Windows");
    std::ofstream(folder + "/VSS/BackupComponents.xml") << "";
    std::ofstream(folder + "/backuptime") << BackupTime << "\n";
    std::ofstream(folder + "/C/Windows/system.hiv") << "staged";
    // Category 13 ties the data together: the file's line here, the staged configuration below and
    // the finished restore in the last run all use it.
    std::ofstream(folder + "/simple.map", std::ios::binary)
        << "CATEGORIES\r\n12:3|System state\r\n13:3|Registry and boot files\r\n14:7|Mail databases\r\n"
           "15:3|Web server configuration\r\n\r\nFILES\r\nC:\\Windows\\system.hiv|13\r\n\r\n";
    WriteStagedConfiguration(wxS("C:\\stage"), {{13, {wxS("C:\\Windows")}}});
    return std::filesystem::exists(folder + "/conf.dat");
}

// A manifest that holds the shadow-copy metadata of the backup time.
bool BackUpSystemState()
{
    std::string manifest;
    if (!ToPosixPath(GetDataFilePath(8).ToStdWstring(), manifest))
        return false;
    const std::string at = std::to_string(BackupTime);
    // The tables are emptied first, so exactly one file and one patch remain whatever kManifestSql
    // inserts.
    SqliteOutput(manifest, std::string(kManifestSql) +
                               "DELETE FROM files; DELETE FROM patches; DELETE FROM deleted_patches;"
                               "INSERT INTO files(rowid, filename, checksum) VALUES (1, 'VSS\\BackupComponents.xml', 0);"
                               "INSERT INTO patches VALUES (1, " + at + ", " + at + ", " + at +
                               ", 6, -1, zeroblob(20), 6, 32);");
    return true;
}

} // namespace

bool SaveVssWizardScreenshots(FakeService& service, const wxString& folder,
                              const std::function<bool(wxWindow*, const wxString&)>& save)
{
    if (!PrepareStateDb() || !StageFolder()) {
        std::fprintf(stderr, "conf_screenshots: no staging folder for the system-state restore wizard\n");
        return false;
    }
    VssWizardDriver driver;
    SetPrompter(&driver);
    bool saved = true;
    const auto take = [&](wxWindow* window, const char* name) {
        // save comes before the && so that a failed picture doesn't keep later ones from being
        // taken.
        saved = save(window, wxString::Format("%s/vss-restore-%s.png", folder, name)) && saved;
    };
    // Hands its condition back so the caller can leave early, and makes the whole run count as
    // failed.
    const auto reached = [&](bool done, const char* what) {
        if (!done)
            std::fprintf(stderr, "conf_screenshots: the system-state restore wizard did not reach %s\n", what);
        saved = saved && done;
        return done;
    };
    // Before any system state was backed up, none is offered.
    driver.drive = [&](VssRestoreWizard& wizard) { take(&wizard, "source-none"); };
    auto* unsaved = new VssRestoreWizard(nullptr, GetConfigurationApp().GetPipeThread(), -1, wxString());
    unsaved->Run();
    unsaved->Destroy();
    // Must follow the first run, whose picture needs a manifest without this backup.
    if (!reached(BackUpSystemState(), "a backed-up system state"))
        return false;
    driver.drive = [&](VssRestoreWizard& wizard) {
        take(&wizard, "source");
        wizard.GetSourcePage()->SelectFolder(wxS("C:\\stage"));
        // Returning here leaves only the lambda; the wizard is still destroyed below.
        if (!reached(Next(wizard), "its sets page"))
            return;
        wxCheckListBox* sets = wizard.GetSetsPage()->GetSetList();
        sets->Check(1);
        // Check() from code raises no checklist event, so the button is enabled by hand.
        wizard.GetNextButton()->Enable();
        take(&wizard, "sets");
        if (!reached(Next(wizard), "its progress page"))
            return;
        service.Send(PipeMessage(PipeMessageCode::VssRestoreProgress, std::int64_t(40)));
        // The message arrives through the pipe, so the picture waits until the gauge shows 40.
        if (!reached(Pump([&] { return wizard.GetProgressPage()->GetGauge()->GetValue() == 40; }), "40 percent"))
            return;
        take(&wizard, "progress");
        VssRestoreDb requests;
        // Stored before the stop message goes out, so the outcome is already in the database when
        // the wizard turns to its results.
        requests.FinishVssRestore({{13, 2, 0, 0x21}}, wizard.GetVssRestoreId(), 0);
        service.Send(PipeMessage(PipeMessageCode::VssRestoreStop, std::int32_t(0)));
        if (!reached(Pump([&] { return PageName(wizard) == "ResultsPage"; }), "its results page"))
            return;
        take(&wizard, "results");
    };
    auto* wizard = new VssRestoreWizard(nullptr, GetConfigurationApp().GetPipeThread(), BackupTime, wxString());
    wizard->Run();
    wizard->Destroy();
    SetPrompter(nullptr);
    DestroyTopLevelWindows();
    return saved;
}
