// file_list_bench: the configuration utility's file list on a real display
// (run it under tests/conf/run_under_xvfb.sh). A folder of 100,000 files
// (or the count given) is listed into the list until it is filled and
// painted, beside a plain listing of the folder; then the list is sorted by
// size and by name, beside one attribute read per file; last a folder of
// 10,000 subfolders is expanded in the shell tree until painted, beside a
// plain listing of it. Each figure is the best of three runs, wall and
// processor time.
#include "bench/bench_timing.h"
#include "conf/app/tavro_configuration.h"
#include "conf/selection/file_list.h"
#include "conf/selection/shell_tree.h"
#include "platform/files/files.h"
#include "tests/conf/support/shell_tree_paths.h"
#include "tests/support/test_root.h"

#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

constexpr int Runs = 3;
constexpr int Subfolders = 10000;
// The information level that makes GetFileAttributesExW fill a WIN32_FILE_ATTRIBUTE_DATA, the
// record type the attribute reads pass to it.
constexpr int GetFileExInfoStandard = 0;

// Its OnInit returns true without calling the base's, so CallOnInit in main succeeds without
// running TavroConfiguration's own start-up, and the benchmark builds just the windows it times.
class BenchConfiguration : public TavroConfiguration {
public:
    bool OnInit() override { return true; }
    int OnExit() override { return 0; }
};

// The folder's files, or its subfolders.
wxArrayString ListFolder(const wxString& folder, bool subfolders = false)
{
    wxArrayString paths;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").wc_str(), &found);
    // A folder that can't be opened gives the same empty array as one with no matching entries.
    // The return also keeps FindClose away from the invalid handle.
    if (search == INVALID_HANDLE_VALUE)
        return paths;
    // FindFirstFileW has already delivered an entry, so the body must run before FindNextFileW
    // overwrites it.
    do {
        const wxString name(found.cFileName);
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        // Comparing the two flags lets one loop serve both listings. "." and ".." are directories
        // themselves, so without the name tests a folder of 10,000 subfolders would list 10,002.
        if (isFolder == subfolders && name != L"." && name != L"..")
            paths.Add(folder + L"\\" + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return paths;
}

// Sorts as a user would, by sending the list a click on a column header. ProcessEvent runs the
// handler before it returns, so the sort it does falls inside the caller's measurement.
void SortBy(FileList& list, int column)
{
    wxListEvent click(wxEVT_LIST_COL_CLICK, list.GetId());
    click.SetEventObject(&list);
    click.m_col = column;
    list.GetEventHandler()->ProcessEvent(click);
}

// Refresh only marks the window for repainting and Update paints it at once. The Yield then
// dispatches what is still queued, so that this work counts in the measured time too; its true
// argument makes a nested call return quietly.
void Paint(wxWindow& window)
{
    window.Refresh();
    window.Update();
    wxTheApp->Yield(true);
}

void Report(const char* what, const BestTimes& times)
{
    std::printf("%-34s %8.3f s  %8.3f s\n", what, times.wall, times.processor);
}

// The subfolders listed plainly, then expanded in the tree and painted.
void RunTreeExpansion(const TestRoot& root)
{
    const std::string folder = root.Posix("data\\wide");
    for (int i = 0; i < Subfolders; ++i)
        std::filesystem::create_directories(folder + "/folder" + std::to_string(i));
    auto* frame = new wxFrame(nullptr, wxID_ANY, "file_list_bench", wxDefaultPosition, wxSize(400, 600));
    auto* tree = new ShellTree(frame, nullptr, false, nullptr, nullptr,
                               GetConfigurationApp().GetShellViewResources());
    frame->Show();
    const wxTreeItemId wide = ExpandToPath(*tree, L"C:\\data\\wide");
    Paint(*tree);

    BestTimes listing;
    BestTimes expanded;
    size_t children = 0;
    // If the tree has no item for the path, no run is made and the subfolder count prints as 0.
    for (int run = 0; run < Runs && wide.IsOk(); ++run) {
        listing.Measure([&] { children = ListFolder(L"C:\\data\\wide", true).size(); });
        // Collapsed outside the measurement, so that each timed Expand starts from a closed
        // folder.
        tree->Collapse(wide);
        expanded.Measure([&] {
            tree->Expand(wide);
            Paint(*tree);
        });
    }
    std::printf("%zu subfolders, best of %d runs    wall        processor\n", children, Runs);
    Report("plain listing of the subfolders", listing);
    Report("expanded in the tree and painted", expanded);
    std::printf("expansion / listing %.2fx\n", expanded.wall / listing.wall);
    frame->Destroy();
    wxTheApp->Yield(true);
}

int Run(const TestRoot& root, int files)
{
    const std::string folder = root.Posix("data\\many");
    std::filesystem::create_directories(folder);
    // Sizes repeat every 4096 files, so larger counts give the size sort equal keys: file 4098 has
    // 2 bytes, as file 2 has, and ends in .txt because 4098 divides by 3.
    for (int i = 0; i < files; ++i)
        std::ofstream(folder + "/file" + std::to_string(i) + (i % 3 == 0 ? ".txt" : ".dat")) << std::string(size_t(i % 4096), 'x');

    auto* frame = new wxFrame(nullptr, wxID_ANY, "file_list_bench", wxDefaultPosition, wxSize(800, 600));
    auto* list = new FileList(frame, nullptr, nullptr, false, false, false,
                              &GetConfigurationApp().GetSystemImageList(), nullptr);
    frame->Show();
    // Painted once while empty, so the first run doesn't carry the cost of showing the window.
    Paint(*list);

    BestTimes listing;
    BestTimes filled;
    BestTimes stats;
    BestTimes bySize;
    BestTimes byName;
    wxArrayString paths;
    for (int run = 0; run < Runs; ++run) {
        listing.Measure([&] { paths = ListFolder(L"C:\\data\\many"); });
        // Lists the folder again inside the measurement, so fill / listing includes one listing:
        // 0.10 s to list and 0.25 s to fill print as 2.50x.
        filled.Measure([&] {
            list->SetPaths(ListFolder(L"C:\\data\\many"));
            Paint(*list);
        });
        stats.Measure([&] {
            WIN32_FILE_ATTRIBUTE_DATA record;
            for (const wxString& path : paths)
                GetFileAttributesExW(path.wc_str(), GetFileExInfoStandard, &record);
        });
        bySize.Measure([&] {
            SortBy(*list, 2);
            Paint(*list);
        });
        // Alternating the columns means no click repeats the column clicked before it, across runs
        // as well.
        byName.Measure([&] {
            SortBy(*list, 0);
            Paint(*list);
        });
    }
    std::printf("%zu files, best of %d runs         wall        processor\n", paths.size(), Runs);
    Report("plain listing", listing);
    Report("listed, filled and painted", filled);
    Report("one attribute read per file", stats);
    Report("sorted by size and painted", bySize);
    Report("sorted by name and painted", byName);
    std::printf("fill / listing %.2fx, size sort / reads %.2fx, name sort / reads %.2fx\n",
                filled.wall / listing.wall, bySize.wall / stats.wall, byName.wall / stats.wall);
    // Destroy defers the deletion of the frame and its list; the Yield handles pending events
    // before the tree's frame is made.
    frame->Destroy();
    wxTheApp->Yield(true);
    RunTreeExpansion(root);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    // Must come before wxEntryStart, which uses the instance already set. wxWidgets owns the
    // object from here on.
    wxApp::SetInstance(new BenchConfiguration);
    if (files <= 0 || !wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return 1;
    // SetActiveTarget hands back the previous target, which the caller must delete. Messages now
    // go to stderr instead of a dialog that would wait for a user.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    int status = 0;
    {
        TestRoot root;
        status = Run(root, files);
    }
    wxEntryCleanup();
    return status;
}
