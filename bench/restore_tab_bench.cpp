// restore_tab_bench: the configuration utility's restore page on a real
// display (run it under tests/conf/run_under_xvfb.sh), built as a program
// named conf so that the extension serves it. A backed-up folder of 10,000
// files (or the count given) is selected in the page's tree until its list
// is filled and painted, beside `vantorexplorer list` of the same folder
// (the file manager's listing through the extension, its start included).
// Each figure is the best of three runs, wall and processor time. Then
// Verify's hashing beside md5sum (restore_verify_hashing.h), by default 512
// MiB in files of 16 MiB and 10,000 files of 4 KiB.
//
// restore_tab_bench [files [MiB of big files [small files]]]
#include "bench/bench_timing.h"
#include "bench/restore_verify_hashing.h"
#include "conf/app/tavro_configuration.h"
#include "conf/panels/restore_panel.h"
#include "conf/selection/file_list.h"
#include "conf/selection/shell_tree.h"
#include "platform/registry/reg_key.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "tests/conf/support/shell_tree_paths.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/shell/namespace_fixture.h"
#include "tests/support/programs.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/test_root.h"

#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int Runs = 3;
constexpr std::int64_t BackupTime = 1709630162;

class BenchConfiguration : public TavroConfiguration {
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

void Paint(wxWindow& window)
{
    window.Refresh();
    window.Update();
    wxTheApp->Yield(true);
}

void Report(const char* what, const BestTimes& times)
{
    std::printf("%-40s %8.3f s  %8.3f s\n", what, times.wall, times.processor);
}

// C:\many backed up with its files, and the extension registered.
bool Prepare(const TestRoot& root, int files)
{
    root.WriteFile("var/lib/vantor/.keep", "");
    root.WriteFile("tmp/.keep", "");
    const std::string time = std::to_string(BackupTime);
    SqliteOutput(root.Posix("var/lib/vantor/manifest.dat"),
                 std::string(kManifestSql) +
                     "DELETE FROM files; DELETE FROM patches; DELETE FROM deleted_patches;"
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(files) +
                     ") INSERT INTO files(rowid, filename, checksum) SELECT i, 'C:\\many\\file' || i || '.dat', 0 "
                     "FROM n;"
                     "INSERT INTO patches SELECT rowid, " +
                     time + ", " + time + ", " + time +
                     ", rowid % 4096, -1, zeroblob(20), rowid % 4096, 32 FROM files;");
    wxRegKey settings(GetSettingsRegistryPath());
    return settings.Create() && settings.SetValue(L"DataPath", L"C:\\var\\lib\\vantor") &&
           wxRegKey("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved").Create() &&
           RunProgram("vantorexplorer", {"register"}).exitCode == 0;
}

// The lines `vantorexplorer list` prints for the folder.
int ExplorerListing(const std::string& folder)
{
    const std::string command = "'" + ProgramPath("vantorexplorer") + "' list '" + folder + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    int lines = 0;
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        ++lines;
    if (pipe)
        pclose(pipe);
    return lines;
}

int Run(const TestRoot& root, int files)
{
    if (!Prepare(root, files)) {
        std::fprintf(stderr, "restore_tab_bench: the extension did not register\n");
        return 1;
    }
    auto* frame = new wxFrame(nullptr, wxID_ANY, "restore_tab_bench", wxDefaultPosition, wxSize(800, 600));
    auto* panel = new RestorePanel(
        frame, [](std::unique_ptr<PipeMessageBase>) { return false; },
        GetConfigurationApp().GetPipeThread(), GetConfigurationApp().GetShellViewResources());
    frame->Show();
    ShellTree& tree = *panel->GetTree();
    const wxTreeItemId drive = ExpandedChildWithPath(tree, tree.GetRootItem(), "C:");
    const wxTreeItemId many = ExpandedChildWithPath(tree, drive, "C:\\many");
    if (!panel->HasBackups() || !many.IsOk()) {
        std::fprintf(stderr, "restore_tab_bench: the page does not reach the backed-up folder\n");
        return 1;
    }
    Paint(*frame);

    const std::string folder =
        "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{06BB419F-1FB6-48FE-B1BC-57E9FFFD8B74}\\C:\\many";
    BestTimes listing;
    BestTimes filled;
    int listed = 0;
    for (int run = 0; run < Runs; ++run) {
        listing.Measure([&] { listed = ExplorerListing(folder); });
        tree.SelectItem(drive);
        Paint(*panel->GetFileList());
        filled.Measure([&] {
            tree.SelectItem(many);
            Paint(*panel->GetFileList());
        });
    }
    std::printf("%d rows (vantorexplorer: %d lines), best of %d runs  wall        processor\n",
                panel->GetFileList()->GetItemCount(), listed, Runs);
    Report("vantorexplorer list of the folder", listing);
    Report("selected in the page, filled and painted", filled);
    std::printf("page / listing %.2fx\n", filled.wall / listing.wall);
    frame->Destroy();
    wxTheApp->Yield(true);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int bigMiB = argc > 2 ? std::atoi(argv[2]) : 512;
    const int smallFiles = argc > 3 ? std::atoi(argv[3]) : 10000;
    wxApp::SetInstance(new BenchConfiguration);
    if (files <= 0 || bigMiB < 0 || smallFiles < 0 || !wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 1;
    delete wxLog::SetActiveTarget(new wxLogStderr);
    LoadBrandingLibrary();
    InitBrandingInfo();
    int status = 0;
    {
        TestRoot root;
        // The extension keeps its copies of simple.map in the temporary folder.
        const ScopedEnvironmentVariable temp("TEMP", "C:\\tmp");
        status = Run(root, files);
    }
    if (status == 0) {
        TestRoot root;
        auto* frame = new wxFrame(nullptr, wxID_ANY, "restore tab");
        frame->Show();
        status = restore_verify_bench::RunVerifyHashing(root, frame, bigMiB, smallFiles);
        frame->Destroy();
        wxTheApp->Yield(true);
    }
    wxEntryCleanup();
    return status;
}
