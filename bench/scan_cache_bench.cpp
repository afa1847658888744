// Files per second of the file-system walk into the scan cache, over a
// generated tree of 100,000 files (100 folders of 1000).

#include "bench/bench_machine.h"
#include "stores/config/configuration_store.h"
#include "stores/config/stat_machine.h"
#include "stores/scan/scan_walks.h"
#include "tests/stores/sqlite_cli.h"
#include "tests/support/test_root.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

constexpr int kFolders = 100;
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

void BM_ScanFilesystem(benchmark::State& state)
{
    TestRoot root;
    MakeMachine(root);
    ConfigurationStore store;
    ConcreteStatMachine attributes;
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(root.Posix("var/lib/vantor/cache.dat").c_str());
        state.ResumeTiming();
        ScanFilesystem(store, attributes, nullptr);
    }
    const SqliteCliResult rows = RunSqliteCli(root.Posix("var/lib/vantor/cache.dat"), "SELECT count(*) FROM fs_contents;\n");
    if (rows.output != std::to_string(kFolders * kFilesPerFolder) + "\n")
        state.SkipWithError("the walk did not record every file");
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(kFolders * kFilesPerFolder), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_ScanFilesystem)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
