// The extension's overlay decisions as the file manager asks them for one
// folder: a folder of 10,000 files (half of them backed up, a tenth of
// those with journal ops) against a manifest of 1,000,000 names, a change
// journal of 10,000 ops, and five backup sets with rules over the folder.
// Decisions a second of each overlay kind on one and on four threads (each
// thread with its own manifest, as the file manager's workers), and the
// cost of the change journal's open that every decision on a backed-up file
// of kinds 0 and 1 makes. Goal: the three overlays of the folder decided
// in under a second.
#include "bench/bench_machine.h"
#include "bench/bench_manifest.h"
#include "bench/bench_timing.h"
#include "platform/registry/reg_key.h"
#include "runtime/system/device_path.h"
#include "shell/core/overlay_membership.h"
#include "shell/core/shell_store_copy.h"
#include "shell/core/thread_manifests.h"
#include "stores/changes/changes_db.h"
#include "stores/changes/filter_log_updater.h"
#include "stores/changes/filter_op_type.h"
#include "stores/config/configuration_store.h"
#include "stores/manifest/manifest.h"
#include "tests/support/test_root.h"

#include <barrier>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kManifestFiles = 1000000;
constexpr int kFolderFiles = 10000;
constexpr int kJournalOps = 10000;
constexpr int kRuns = 3;

std::string FolderFile(int file)
{
    return "C:\\bench\\folder\\file-" + std::to_string(file) + (file % 4 == 0 ? ".tmp" : ".doc");
}

// The folder's even files and 990,000 others elsewhere.
std::string ManifestName(int index)
{
    if (index < kFolderFiles / 2)
        return FolderFile(index * 2);
    return "C:\\Users\\ann\\folder" + std::to_string(index / 1000) + "\\report-" + std::to_string(index) + ".docx";
}

void Sql(sqlite3* database, const std::string& text)
{
    CheckSqlite(sqlite3_exec(database, text.c_str(), nullptr, nullptr, nullptr), database);
}

// Five sets over the folder, each with a rule on the extension: three
// take the documents, two exclusion sets take other kinds; the exclusions
// table lists a few files.
void WriteSets(const std::string& path)
{
    const char* extensions[] = {"doc", "doc txt", "docx", "tmp", "bak"};
    sqlite3* database = nullptr;
    CheckSqlite(sqlite3_open(path.c_str(), &database), database);
    for (int set = 1; set <= 5; ++set) {
        const std::string id = std::to_string(set);
        Sql(database, "INSERT INTO sets (rowid, guid, name, selected, excluded) VALUES (" + id + ", 'g" + id +
                          "', 'Set " + id + "', 1, " + (set > 3 ? "1" : "0") + ");"
                          "INSERT INTO fsitems VALUES (" + id + ", 1, 'C:\\bench');"
                          "INSERT INTO rules (set_id, include, type, operator, extensions) VALUES (" + id +
                          ", 1, 0, 0, '" + extensions[set - 1] + "');");
    }
    for (int file = 1; file < kFolderFiles; file += 500)
        Sql(database, "INSERT INTO exclusions (file) VALUES ('" + FolderFile(file) + "');");
    sqlite3_close(database);
}

// Ops on a tenth of the backed-up files, their timestamps out of order.
void WriteJournal()
{
    FilterLogUpdater journal;
    for (int op = 0; op < kJournalOps; ++op) {
        const DevicePath path = MakeDevicePath(FolderFile((op % (kFolderFiles / 10)) * 10));
        const std::int64_t id = journal.GetFileId(path.device, path.path);
        if (!journal.AddEntry(id, (op * 7919) % kJournalOps, op % 6 == 3 ? OpTruncate : OpWrite, 0, 4096))
            throw std::runtime_error("the journal did not take an op");
    }
}

// Decisions a second of each kind over the whole folder on threads
// workers that live through every run, as the file manager's do: each
// builds its manifest's name cache before the first run is timed.
std::vector<double> DecisionsPerSecond(int threads, std::vector<int>& members)
{
    const OverlayKind kinds[] = {OverlayKind::BackedUp, OverlayKind::Changed, OverlayKind::Pending};
    std::vector<double> rates;
    std::barrier start(threads + 1);
    std::barrier done(threads + 1);
    std::vector<int> counts(threads, 0);
    OverlayKind kind = OverlayKind::BackedUp;
    bool stop = false;
    std::vector<std::thread> workers;
    for (int worker = 0; worker < threads; ++worker) {
        workers.emplace_back([&, worker] {
            IsOverlayMember(OverlayKind::BackedUp, FolderFile(0));
            for (;;) {
                start.arrive_and_wait();
                if (stop)
                    break;
                counts[worker] = 0;
                for (int file = worker; file < kFolderFiles; file += threads)
                    counts[worker] += IsOverlayMember(kind, FolderFile(file));
                done.arrive_and_wait();
            }
            ReleaseThreadManifest();
        });
    }
    members.clear();
    for (OverlayKind next : kinds) {
        kind = next;
        BestTimes times;
        for (int run = 0; run < kRuns; ++run) {
            times.Measure([&] {
                start.arrive_and_wait();
                done.arrive_and_wait();
            });
        }
        rates.push_back(kFolderFiles / times.wall);
        int claimed = 0;
        for (int count : counts)
            claimed += count;
        members.push_back(claimed);
    }
    stop = true;
    start.arrive_and_wait();
    for (std::thread& thread : workers)
        thread.join();
    return rates;
}

} // namespace

int main()
{
    TestRoot root;
    MakeBenchMachine(root);
    for (int file = 0; file < kFolderFiles; ++file)
        root.WriteFile("bench/folder/file-" + std::to_string(file) + (file % 4 == 0 ? ".tmp" : ".doc"), "x");
    OpenManifest(wxString(), false).reset(); // creates the tables
    FillManifest(root.Posix("var/lib/vantor/manifest.dat"), kManifestFiles, ManifestName);
    {
        ConfigurationStore store;
        if (!store.Load())
            return 1;
    }
    WriteSets(root.Posix("etc/vantor/conf.dat"));
    WriteJournal();
    wxRegKey options("HKCU\\Software\\vantor\\options");
    if (!options.Create() || !options.SetValue("disableshelliconoverlays", 0L))
        return 1;
    AllocateThreadManifestSlot();

    BestTimes journalOpen;
    for (int run = 0; run < kRuns; ++run)
        journalOpen.Measure([] {
            for (int open = 0; open < 1000; ++open)
                ChangesDb changes;
        });

    const char* names[] = {"backed up", "changed", "pending"};
    double folderSeconds = 0;
    for (int threads : {1, 4}) {
        std::vector<int> members;
        const std::vector<double> rates = DecisionsPerSecond(threads, members);
        for (std::size_t kind = 0; kind < rates.size(); ++kind) {
            if (threads == 1)
                folderSeconds += kFolderFiles / rates[kind];
            std::printf("%-9s %d thread%s %8.0f decisions per second, %d files claimed\n", names[kind], threads,
                        threads == 1 ? " " : "s", rates[kind], members[kind]);
        }
    }
    std::printf("journal open      %.1f us per open\n", journalOpen.wall * 1000.0);
    std::printf("folder, 3 kinds   %.3f s on one thread (goal under 1 s)\n", folderSeconds);
    ReleaseAllThreadManifests();
    StopShellConfigurationStoreWatcher();
    return 0;
}
