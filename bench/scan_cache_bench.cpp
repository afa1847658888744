// The file-system walk into the scan cache over a generated tree of 200,000
// files (200 folders of 1000), side by side with its floor: a plain walk of
// the same tree that lists each folder and stats each entry once, writing
// nothing. Reports the best times of five runs of each, files per second
// and their ratios, in wall and in processor time.

#include "bench/bench_machine.h"
#include "bench/bench_timing.h"
#include "stores/config/configuration_store.h"
#include "stores/config/stat_machine.h"
#include "stores/scan/scan_walks.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/test_root.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

// Builds the tree and a configuration database once, then in each iteration times the plain walk
// first and the real scan second on the same files. Only the scan's time goes to the benchmark
// library; the floor shows up in the counters alone. Both walks are checked against the expected
// file count, the scan's through the rows left in its database, so a walk that misses files is
// reported as an error and not as a fast run.
constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 1000;

void MakeMachine(const TestRoot& root)
{
    MakeBenchMachine(root);
    mkdir(root.Posix("tree").c_str(), 0755);
    for (int folder = 0; folder < kFolders; ++folder) {
        const std::string path = root.Posix("tree/d" + std::to_string(folder));
        mkdir(path.c_str(), 0755);
        for (int file = 0; file < kFilesPerFolder; ++file)
            std::ofstream(path + "/f" + std::to_string(file) + ".txt") << "x";
    }
    // Only the filesystem table gets a row: C:\tree, the Windows path of the tree folder made
    // above. The other tables exist but stay empty, so no set or rule takes part.
    RunSqliteCli(root.Posix("etc/vantor/conf.dat"),
                 "CREATE TABLE sets (guid TEXT NOT NULL, name TEXT NOT NULL, user INTEGER DEFAULT 0,"
                 " selected INTEGER DEFAULT 0, excluded INTEGER DEFAULT 0, force_rules INTEGER DEFAULT 0,"
                 " force_selection INTEGER DEFAULT 0);\n"
                 "CREATE TABLE fsitems (set_id INTEGER NOT NULL, include INTEGER NOT NULL, folder TEXT NOT NULL);\n"
                 "CREATE TABLE rules (id INTEGER PRIMARY KEY, set_id INTEGER NOT NULL, include INTEGER NOT NULL,"
                 " type INTEGER NOT NULL, operator INTEGER DEFAULT 0, extensions TEXT DEFAULT '',"
                 " size INTEGER DEFAULT 0, start_date INTEGER DEFAULT 0, end_date INTEGER DEFAULT 0,"
                 " and_op_group INTEGER NOT NULL DEFAULT 0);\n"
                 "CREATE TABLE exclusions (file TEXT NOT NULL);\n"
                 "CREATE TABLE filesystem (state INTEGER NOT NULL, folder TEXT NOT NULL);\n"
                 "CREATE TABLE params (name TEXT NOT NULL PRIMARY KEY, value NOT NULL, forced INTEGER NOT NULL);\n"
                 "INSERT INTO filesystem VALUES (7, 'C:\\tree');\n");
}

// The floor: every folder listed and every entry stated once; the count of
// files found.
long PlainWalk(const std::string& folder)
{
    long files = 0;
    DIR* listing = opendir(folder.c_str());
    // An unreadable folder adds 0, so the total falls short and the caller's count check reports
    // it.
    if (!listing)
        return 0;
    while (const dirent* entry = readdir(listing)) {
        // Skips exactly "." and "..", without which the recursion would re-enter the same folder.
        // Names such as ".a" or "..a" pass, as their second or third character is neither the end
        // nor the expected dot.
        if (entry->d_name[0] == '.' && (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2])))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct statx info;
        // Links are not followed: one counts as a file and is never descended into, so a link
        // cycle cannot trap the walk.
        if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
            continue;
        if (S_ISDIR(info.stx_mode))
            files += PlainWalk(path);
        else
            ++files;
    }
    closedir(listing);
    return files;
}

void BM_ScanFilesystem(benchmark::State& state)
{
    TestRoot root;
    MakeMachine(root);
    ConfigurationStore store;
    ConcreteStatMachine attributes;
    BestTimes scan;
    BestTimes floor;
    for (auto _ : state) {
        long found = 0;
        floor.Measure([&] { found = PlainWalk(root.Posix("tree")); });
        if (found != kFolders * kFilesPerFolder)
            state.SkipWithError("the plain walk did not find every file");

        // Removed outside the timed part, so each scan starts without the previous iteration's
        // cache.
        std::remove(root.Posix("var/lib/vantor/cache.dat").c_str());
        scan.Measure([&] { ScanFilesystem(store, attributes, nullptr); });
        state.SetIterationTime(scan.last);
    }
    // Reads what the last iteration left, since the file is removed before a scan and not after
    // it.
    const SqliteCliResult rows =
        RunSqliteCli(root.Posix("var/lib/vantor/cache.dat"), "SELECT count(*) FROM fs_contents;\n");
    if (rows.output != std::to_string(kFolders * kFilesPerFolder) + "\n")
        state.SkipWithError("the walk did not record every file");
    state.counters["files_per_second"] = static_cast<double>(kFolders * kFilesPerFolder) / scan.wall;
    state.counters["scan_s"] = scan.wall;
    state.counters["floor_s"] = floor.wall;
    state.counters["scan_per_floor"] = scan.wall / floor.wall;
    state.counters["scan_per_floor_cpu"] = scan.processor / floor.processor;
}

// Manual time makes the library use the value from SetIterationTime, leaving the floor walk and
// the removal out.
BENCHMARK(BM_ScanFilesystem)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
