// The history page over a state.dat of 10,000 runs, one of them with
// 100,000 files, on the real toolkit (run it under an X server:
// tests/conf/run_under_xvfb.sh build/bin/history_bench):
// - the runs loaded and one screen of them painted, beside the same
//   SELECT run by the sqlite3 program, and the descriptors the loaded
//   runs hold;
// - the big run's files sorted by name and one screen of them painted at
//   their end, beside one run of that sorted query by the sqlite3
//   program (which has not the program's name function and collation:
//   it sorts by the same name part with built-in functions, case ignored).
// Reports the best of five runs of each, and the ratios.
#include "bench/bench_machine.h"
#include "bench/bench_timing.h"
#include "client/history/history_reading.h"
#include "conf/history/history_details_list.h"
#include "conf/history/history_panel.h"
#include "stores/state/state_database.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/test_root.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

constexpr int kRuns = 10000;
constexpr int kBigRun = 5000;
constexpr int kBigRunFiles = 100000;
constexpr int kRounds = 5;

void MakeHistory(const TestRoot& root)
{
    MakeBenchMachine(root);
    PrepareStateDb();
    const std::string runs = std::to_string(kRuns);
    const std::string files = std::to_string(kBigRunFiles);
    SqliteOutput(root.Posix("var/lib/vantor/state.dat"),
                 "BEGIN;\n"
                 "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + runs + ")\n"
                 " INSERT INTO history SELECT x, 1700000000 + x * 3600, 1700000000 + x * 3600 + 60 + x % 600,"
                 " CASE WHEN x % 10 = 0 THEN -254 ELSE 0 END, 3, 3000, 1 + x % 3 FROM n;\n"
                 "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + files + ")\n"
                 " INSERT INTO history_files SELECT x, 'C:\\data\\folder' || (x % 1000) || '\\file-' ||"
                 " ((x * 7919) % " + files + ") || '.txt' FROM n;\n"
                 "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + files + ")\n"
                 " INSERT INTO history_details (backup_id, file_id, flags, patch_size, file_size, prepare_time,"
                 " send_time, mtime) SELECT " + std::to_string(kBigRun) + ", x, 3, x % 5000, x % 7000, 5, 10, 1 FROM n;\n"
                 "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " + runs + ")\n"
                 " INSERT INTO history_details (backup_id, file_id, flags, patch_size, file_size, prepare_time,"
                 " send_time, mtime) SELECT x, 1 + x % 1000, 3, 100, 100, 5, 10, 1 FROM n WHERE x <> " +
                     std::to_string(kBigRun) + ";\n"
                 "COMMIT;\n");
}

size_t OpenDescriptors()
{
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                std::filesystem::directory_iterator()));
}

// Lets the toolkit run until done answers true.
void RunUntil(const std::function<bool()>& done)
{
    wxGUIEventLoop loop;
    wxTimer check;
    check.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (done())
            loop.Exit();
    });
    check.Start(2);
    loop.Run();
}

// Waits for the next paint of a window, after what has been asked of it.
class PaintWaiter : public wxEvtHandler {
public:
    explicit PaintWaiter(wxWindow* window) : window(window)
    {
        Bind(wxEVT_PAINT, &PaintWaiter::OnPaint, this);
        window->PushEventHandler(this);
    }
    ~PaintWaiter() override { window->PopEventHandler(); }

    void Wait()
    {
        painted = false;
        window->Refresh();
        RunUntil([this] { return painted; });
    }

private:
    void OnPaint(wxPaintEvent& event)
    {
        GetNextHandler()->ProcessEventLocally(event);
        painted = true;
    }

    wxWindow* window;
    bool painted = false;
};

double TimeSqliteCli(const std::string& file, const std::string& query)
{
    BestTimes times;
    for (int round = 0; round < kRounds; ++round)
        times.Measure([&] { RunSqliteCli(file, ".output /dev/null\n" + query + ";\n"); });
    return times.wall;
}

int Run(const TestRoot& root)
{
    MakeHistory(root);
    const std::string file = root.Posix("var/lib/vantor/state.dat");

    const size_t descriptorsBefore = OpenDescriptors();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "history", wxPoint(0, 0), wxSize(1000, 700));
    auto* panel = new HistoryPanel(frame, LoadHistoryEntries, [](const wxString&) { return true; }, [] { return false; });
    frame->Show();
    HistoryList* runs = panel->GetHistoryList();
    HistoryDetailsList* files = panel->GetDetailsList();
    PaintWaiter runsPaint(runs->GetTargetWindow());
    PaintWaiter filesPaint(files->GetTargetWindow());
    runsPaint.Wait();
    const size_t descriptorsHeld = OpenDescriptors() - descriptorsBefore;

    // From the reload to its screen painted; the wait for the paint adds a
    // frame of the toolkit at most.
    BestTimes history;
    for (int round = 0; round < kRounds; ++round)
        history.Measure([&] {
            panel->Reload();
            runsPaint.Wait();
        });
    const double historyQuery = TimeSqliteCli(file, GetHistoryRunsQuery());

    // The big run's files, sorted by name, their last screen.
    long bigRow = -1;
    for (size_t row = 0; row < panel->GetEntries().size() && bigRow < 0; ++row)
        if (panel->GetEntries()[row]->GetBackupId() == kBigRun)
            bigRow = long(row);
    runs->SetItemState(bigRow, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    wxListEvent click(wxEVT_LIST_COL_CLICK, files->GetId());
    click.m_col = 0;
    click.SetEventObject(files);
    files->GetEventHandler()->ProcessEvent(click);
    files->EnsureVisible(files->GetItemCount() - 1);
    filesPaint.Wait();
    BestTimes details;
    for (int round = 0; round < kRounds; ++round)
        details.Measure([&] {
            // Set afresh, the order needs a new page.
            files->GetEventHandler()->ProcessEvent(click);
            files->GetEventHandler()->ProcessEvent(click);
            filesPaint.Wait();
        });
    const std::string lastName = files->GetItemText(files->GetItemCount() - 1, 0).utf8_string();
    const double sortedQuery = TimeSqliteCli(
        file, "SELECT filename,flags,patch_size,file_size,prepare_time,send_time,mtime FROM history_details "
              "INNER JOIN history_files ON history_details.file_id=history_files.file_id WHERE backup_id=" +
                  std::to_string(kBigRun) +
                  " ORDER BY SUBSTR(filename, LENGTH(RTRIM(filename, REPLACE(filename, '\\', ''))) + 1)"
                  " COLLATE NOCASE");

    std::printf("history of %d runs loaded and a screen painted in %.1f ms (processor %.1f ms);"
                " sqlite3 runs its query in %.1f ms: %.2fx\n",
                kRuns, history.wall * 1000, history.processor * 1000, historyQuery * 1000,
                history.wall / historyQuery);
    std::printf("descriptors held by the loaded runs: %zu\n", descriptorsHeld);
    std::printf("last screen of %d files sorted by name (%s last) painted in %.1f ms (processor %.1f ms);"
                " sqlite3 sorts them in %.1f ms: %.2fx\n",
                files->GetItemCount(), lastName.c_str(), details.wall * 1000, details.processor * 1000,
                sortedQuery * 1000, details.wall / sortedQuery);
    frame->Destroy();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    TestRoot root;
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        std::fprintf(stderr, "history_bench: the GUI toolkit did not start (run it under an X server)\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
    const int result = Run(root);
    wxEntryCleanup();
    return result;
}
