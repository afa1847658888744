// Selection over a generated tree of 100,000 files: every file is put to
// BackupSet::IncludesFile (folder tree, rules with a size rule that reads
// the file's attributes, and the always-excluded list), as the set scan
// does. Reports files per second.
#include "bench/bench_machine.h"
#include "stores/config/stat_machine.h"
#include "stores/selection/always_excluded.h"
#include "stores/selection/backup_set.h"
#include "tests/support/test_root.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 1000;
const wchar_t* const kExtensions[] = {L"txt", L"doc", L"jpg", L"tmp"};

struct GeneratedTree {
    GeneratedTree()
    {
        // The service's folders, which the always-excluded list lists and
        // where it finds the scan cache.
        MakeBenchMachine(root);
        for (int folder = 0; folder < kFolders; ++folder) {
            const std::string name = folder % 10 == 0 ? "skip" + std::to_string(folder) : "f" + std::to_string(folder);
            const std::filesystem::path posix = std::filesystem::path(root.Path()) / "data" / name;
            std::filesystem::create_directories(posix);
            for (int file = 0; file < kFilesPerFolder; ++file) {
                const wxString extension = kExtensions[file % 4];
                const std::string fileName = "file" + std::to_string(file) + "." + extension.utf8_string();
                std::ofstream(posix / fileName) << std::string(file % 7 * 100, 'x');
                paths.Add(L"C:\\data\\" + wxString(name) + L"\\" + wxString(fileName));
            }
        }
        PathSelectionTree folders;
        folders.SetPathState(L"C:\\data", 7);
        for (int folder = 0; folder < kFolders; folder += 10)
            folders.SetPathState(L"C:\\data\\skip" + wxString::Format(L"%d", folder), 0);

        // Documents under 500 bytes, or anything in a folder named f5*.
        BackupSetRule documents;
        wxArrayString extensions;
        extensions.Add(L"txt");
        extensions.Add(L"doc");
        documents.InitExtensionRule(extensions, 0, true);
        BackupSetRule small;
        small.InitSizeRule(RuleOperator::Less, 500, 0, true);
        BackupSetRule folder;
        wxArrayString names;
        names.Add(L"f5");
        folder.InitListRule(RuleType::FolderName, static_cast<std::uint32_t>(RuleOperator::BeginsWith) | AnyParentFolder,
                            names, 1, true);
        set = BackupSet(L"{bench}", L"bench", {documents, small, folder}, folders, PathSelectionTree(), true, true,
                        false, false, false, 1);
        GetAlwaysExcludedCache().Get(true, false);
    }

    TestRoot root;
    wxArrayString paths;
    BackupSet set;
};

void BM_IncludesFile(benchmark::State& state)
{
    static GeneratedTree tree;
    ConcreteStatMachine attributes;
    std::int64_t included = 0;
    for (auto _ : state) {
        included = 0;
        for (const wxString& path : tree.paths)
            included += tree.set.IncludesFile(path, attributes) ? 1 : 0;
        benchmark::DoNotOptimize(included);
    }
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(tree.paths.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["included"] = static_cast<double>(included);
}
BENCHMARK(BM_IncludesFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
