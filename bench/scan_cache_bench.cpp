// The file-system walk into the scan cache over a generated tree of 200,000
// files (200 folders of 1000), side by side with its floor: a plain walk of
// the same tree that lists each folder and stats each entry once, writing
// nothing. Reports both times, files per second and their ratio, in wall
// and in processor time.

#include "bench/bench_machine.h"
#include "stores/config/configuration_store.h"
#include "stores/config/stat_machine.h"
#include "stores/scan/scan_walks.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/test_root.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr int kFolders = 200;
constexpr int kFilesPerFolder = 1000;

using Clock = std::chrono::steady_clock;

// The processor time of this process so far, user and system: steadier
// than the wall clock on a machine that runs other work.
double ProcessorSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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
    if (!listing)
        return 0;
    while (const dirent* entry = readdir(listing)) {
        if (entry->d_name[0] == '.' && (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2])))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        struct statx info;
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
    double scanSeconds = 0;
    double floorSeconds = 0;
    double scanProcessorSeconds = 0;
    double floorProcessorSeconds = 0;
    for (auto _ : state) {
        const Clock::time_point floorStart = Clock::now();
        const double floorProcessorStart = ProcessorSeconds();
        if (PlainWalk(root.Posix("tree")) != kFolders * kFilesPerFolder)
            state.SkipWithError("the plain walk did not find every file");
        floorProcessorSeconds += ProcessorSeconds() - floorProcessorStart;
        floorSeconds += std::chrono::duration<double>(Clock::now() - floorStart).count();

        std::remove(root.Posix("var/lib/vantor/cache.dat").c_str());
        const Clock::time_point scanStart = Clock::now();
        const double scanProcessorStart = ProcessorSeconds();
        ScanFilesystem(store, attributes, nullptr);
        scanProcessorSeconds += ProcessorSeconds() - scanProcessorStart;
        const double seconds = std::chrono::duration<double>(Clock::now() - scanStart).count();
        scanSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    const SqliteCliResult rows = RunSqliteCli(root.Posix("var/lib/vantor/cache.dat"), "SELECT count(*) FROM fs_contents;\n");
    if (rows.output != std::to_string(kFolders * kFilesPerFolder) + "\n")
        state.SkipWithError("the walk did not record every file");
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(kFolders * kFilesPerFolder), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["scan_s"] = benchmark::Counter(scanSeconds, benchmark::Counter::kAvgIterations);
    state.counters["floor_s"] = benchmark::Counter(floorSeconds, benchmark::Counter::kAvgIterations);
    state.counters["scan_per_floor"] = scanSeconds / floorSeconds;
    state.counters["scan_per_floor_cpu"] = scanProcessorSeconds / floorProcessorSeconds;
}

BENCHMARK(BM_ScanFilesystem)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
