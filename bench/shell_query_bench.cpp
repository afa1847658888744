// The file manager's manifest queries on a manifest of 1,000,000 files:
// the file-name cache that answers HasFile at the latest backup (its build
// time and the memory it holds) beside its floor, sqlite3 reading the same
// names by plain C calls; HasFile lookups per second once the cache is
// built, through a thread's manifest of the extension (which looks for a
// new manifest number only after the state key changed); and GetRoots at the latest backup and at a backup time. Goals: the
// cache within twice the floor, over 1,000,000 lookups a second.
#include "bench/bench_machine.h"
#include "bench/bench_manifest.h"
#include "bench/bench_memory.h"
#include "bench/bench_timing.h"
#include "shell/core/shell_store_copy.h"
#include "shell/core/thread_manifests.h"
#include "stores/manifest/manifest.h"
#include "tests/support/test_root.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 1000000;
constexpr int kFilesPerFolder = 1000;
constexpr int kRuns = 5;
const char kLiveNames[] = "SELECT filename FROM files WHERE EXISTS (SELECT NULL FROM patches WHERE file_id=files.rowid "
                          "LIMIT 1)";

std::string FileName(int file)
{
    char name[120];
    // Two drives and a share, so that GetRoots has each kind to find.
    const char* root = file % 3 == 0 ? "C:" : file % 3 == 1 ? "D:" : "\\\\server\\share";
    std::snprintf(name, sizeof name, "%s\\Users\\ann\\folder%04d\\report-%07d.docx", root, file / kFilesPerFolder,
                  file);
    return name;
}

// The floor: the live names read into a vector by plain C calls.
std::size_t ReadNamesFloor(const std::string& path)
{
    sqlite3* database = nullptr;
    CheckSqlite(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), database);
    sqlite3_stmt* names = nullptr;
    CheckSqlite(sqlite3_prepare_v2(database, kLiveNames, -1, &names, nullptr), database);
    std::vector<std::string> read;
    while (sqlite3_step(names) == SQLITE_ROW)
        read.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(names, 0)));
    sqlite3_finalize(names);
    sqlite3_close(database);
    return read.size();
}

} // namespace

int main()
{
    TestRoot root;
    MakeBenchMachine(root);
    const std::string path = root.Posix("var/lib/vantor/manifest.dat");
    OpenManifest(wxString(), false).reset(); // creates the tables
    FillManifest(path, kFiles, FileName);

    // The cache first: memory freed by a run before it would hide what it
    // holds.
    BestTimes cache;
    long cacheKilobytes = 0;
    const wxString probe = FileName(kFiles / 2);
    for (int run = 0; run < kRuns; ++run) {
        ManifestPtr manifest = OpenManifest(wxString(), true);
        const long before = MemoryKilobytes("VmRSS");
        cache.Measure([&] { manifest->HasFile(probe, 0); });
        cacheKilobytes = std::max(cacheKilobytes, MemoryKilobytes("VmRSS") - before);
    }

    BestTimes floor;
    for (int run = 0; run < kRuns; ++run)
        floor.Measure([&] { ReadNamesFloor(path); });

    AllocateThreadManifestSlot();
    ManifestPtr manifest(GetThreadManifest());
    std::vector<wxString> probes;
    for (int index = 0; index < kFiles; index += 7)
        probes.push_back(FileName(index));
    probes.push_back("C:\\not\\backed\\up");
    manifest->HasFile(probes.front(), 0);
    BestTimes lookups;
    std::size_t found = 0;
    const int rounds = 8;
    for (int run = 0; run < kRuns; ++run) {
        lookups.Measure([&] {
            for (int round = 0; round < rounds; ++round) {
                for (const wxString& name : probes)
                    found += manifest->HasFile(name, 0);
            }
        });
    }
    const double lookupsPerSecond = double(probes.size()) * rounds / lookups.wall;

    std::vector<wxString> roots;
    BestTimes latestRoots;
    BestTimes timeRoots;
    for (int run = 0; run < kRuns; ++run) {
        latestRoots.Measure([&] { manifest->GetRoots(roots, 0); });
        timeRoots.Measure([&] { manifest->GetRoots(roots, 1500000000); });
    }

    std::printf("files %d, roots %zu, found %zu\n", kFiles, roots.size(), found / (rounds * kRuns));
    std::printf("name cache build  %.3f s (cpu %.3f s), %.1f MiB held\n", cache.wall, cache.processor,
                cacheKilobytes / 1024.0);
    std::printf("sqlite3 floor     %.3f s (cpu %.3f s), cache/floor %.2f\n", floor.wall, floor.processor,
                cache.wall / floor.wall);
    std::printf("HasFile lookups   %.0f per second\n", lookupsPerSecond);
    manifest.reset();
    ReleaseAllThreadManifests();
    StopShellConfigurationStoreWatcher();
    std::printf("GetRoots latest   %.4f s, at a time %.4f s\n", latestRoots.wall, timeRoots.wall);
    return 0;
}
