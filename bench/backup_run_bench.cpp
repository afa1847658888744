// The deciding steps of a backup run over a large machine, and file
// preparation of many small files:
//  - 1,000,000 files (empty, 1000 folders of 1000) in one backup set, all
//    backed up (state 1, in the manifest and the scan cache), 1% of them
//    written since (one change-journal record each): the file list from the
//    scan cache, the file states reconciled with the manifest, and the
//    reconciliation proper, in files per second; the reconciliation again
//    with nothing changed, and, to compare, opening and reading every file;
//  - 10,000 files of 1 KiB prepared through the whole chain (enciphered,
//    shares written) into the queue, which a consumer empties as the sender
//    would, in files per second.
//  - the device path of a file and a refresh of the volume map, while the
//    volumes stay as they are, in microseconds each.
// Usage: backup_run_bench [files] [small files]   (defaults 1000000 and
// 10000; runs in a machine root of its own, removed afterwards)
#define OPENSSL_SUPPRESS_DEPRECATED

#include "bench/bench_machine.h"
#include "platform/files/files.h"
#include "platform/reed_solomon/reed_solomon.h"
#include "runtime/system/device_path.h"
#include "runtime/system/volume_map.h"
#include "runtime/temp/temp_files.h"
#include "runtime/text/name_key.h"
#include "runtime/threads/time_utils.h"
#include "service/backup/backup_file_list.h"
#include "service/backup/file_state_reconciliation.h"
#include "service/prepare/prepare_files_thread.h"
#include "stores/changes/changes.h"
#include "stores/config/configuration_store.h"
#include "stores/database/database_transaction.h"
#include "stores/manifest/manifest_files.h"
#include "stores/scan/scan_cache.h"
#include "stores/state/history_entry.h"
#include "stores/state/state_database.h"

#include <wx/init.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

constexpr int kFilesPerFolder = 1000;
constexpr int kChangedEvery = 100;
constexpr std::uint32_t kBackupTime = 500;

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

wxString TreePath(int index)
{
    return wxString::Format(L"C:\\tree\\d%03d\\f%03d.txt", index / kFilesPerFolder, index % kFilesPerFolder);
}

// The POSIX path of a path below C:.
std::string PosixOf(const TestRoot& root, const wxString& path)
{
    return root.Posix(path.Mid(3).utf8_string());
}

void MakeTree(const TestRoot& root, int count)
{
    for (int index = 0; index < count; ++index) {
        const std::string path = PosixOf(root, TreePath(index));
        if (index % kFilesPerFolder == 0)
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream{path};
    }
}

// One set taking the tree; its scan cache, manifest versions and file
// states as a finished backup leaves them; every 100th file written since.
bool RecordBackedUpTree(int count)
{
    ConfigurationStore configuration;
    configuration.GetSets().sets.emplace_back(
        L"5e7a0000-0000-0000-0000-000000000001", L"Tree", BackupSetRuleArray(),
        PathSelectionTree::FromEntries({PathEntry{L"C:\\tree", 7}}), PathSelectionTree(), true, true, false,
        false, false, -1);
    if (!configuration.Save())
        return false;
    wxArrayString paths;
    std::vector<FilePatchTime> states;
    for (int index = 0; index < count; ++index) {
        paths.Add(TreePath(index));
        states.push_back({TreePath(index), kBackupTime});
    }
    if (!ScanCache().AddSetContents(paths))
        return false;
    ManifestPtr manifest = OpenManifest(wxString(), false);
    try {
        wxSQLite3Database& database = manifest->GetDatabase();
        DatabaseTransaction transaction(database);
        wxSQLite3Statement file = database.PrepareStatement("INSERT INTO files VALUES (?, 0)");
        wxSQLite3Statement patch = database.PrepareStatement(
            "INSERT INTO patches VALUES (last_insert_rowid(), ?, 4000000000, 1, 8, -1, zeroblob(20), 8, 32)");
        for (const wxString& path : paths) {
            file.Reset();
            file.Bind(1, path);
            file.ExecuteUpdate();
            patch.Reset();
            patch.Bind(1, int(kBackupTime));
            patch.ExecuteUpdate();
        }
        transaction.Commit();
    } catch (const wxSQLite3Exception&) {
        return false;
    }
    if (!FileStateDb().SetStatesAndPatchTimes(states))
        return false;
    FilterLogUpdater journal;
    for (int index = 0; index < count; index += kChangedEvery) {
        const DevicePath devicePath = MakeDevicePath(TreePath(index));
        if (!journal.AddEntry(journal.GetFileId(devicePath.device, devicePath.path), 100, OpWrite, 0, 1)) {
            std::fprintf(stderr, "The journal could not be written.\n");
            return false;
        }
    }
    return true;
}

bool Reconcile(const NameKeySet& files, std::int64_t expectedToPrepare)
{
    ManifestPtr manifest = OpenManifest(wxString(), false);
    FileStateDb fileStates;
    HistoryEntry history;
    ReconciliationOutput output;
    const NameKeySet none;
    const ReconciliationInput input{files, false, none, NetworkShareSet(), SnapshotPathMap(),
                                    std::int64_t(GetCurrentFileTime())};
    bool reconciled = false;
    const double seconds =
        Seconds([&] { reconciled = ReconcileFileStates(input, *manifest, fileStates, history, output); });
    if (!reconciled) {
        std::fprintf(stderr, "The reconciliation failed.\n");
        return false;
    }
    std::printf("reconciliation, %lld to send: %.0f files/s (%.2f s)\n", static_cast<long long>(expectedToPrepare),
                double(files.size()) / seconds, seconds);
    if (std::int64_t(output.filesToPrepare.size()) != expectedToPrepare)
        std::printf("  but %zu files were chosen\n", output.filesToPrepare.size());
    return true;
}

// What a changed file and each file prepared pay for the volumes while
// they stay as they are.
void BenchVolumeLookups()
{
    constexpr int kLookups = 10000;
    const double lookup = Seconds([] {
        for (int index = 0; index < kLookups; ++index)
            MakeDevicePath(TreePath(index));
    });
    const double refresh = Seconds([] {
        for (int index = 0; index < kLookups; ++index)
            RefreshVolumeMap();
    });
    std::printf("device path of a file: %.1f us; volume map refresh, nothing changed: %.1f us\n",
                lookup * 1e6 / kLookups, refresh * 1e6 / kLookups);
}

// False when a step had nothing to work on or failed.
bool BenchDecisions(int count)
{
    NameKeySet files;
    FileToSetsMap map;
    double seconds = Seconds([&] {
        ConfigurationStore configuration;
        ScanCache cache;
        ChangesDb changes;
        BuildBackupFileList(configuration, cache, changes, std::int64_t(GetCurrentFileTime()), files, map);
    });
    std::printf("file list from the scan cache: %.0f files/s (%.2f s)\n", double(files.size()) / seconds, seconds);
    if (std::int64_t(files.size()) != count) {
        std::fprintf(stderr, "The file list holds %zu of %d files.\n", files.size(), count);
        return false;
    }
    NameKeySet rebase;
    seconds = Seconds([&] {
        ManifestPtr manifest = OpenManifest(wxString(), false);
        FileStateDb().SynchronizeWithManifest(*manifest, files, rebase);
    });
    std::printf("file states against the manifest: %.0f files/s (%.2f s)\n", double(files.size()) / seconds,
                seconds);
    if (!Reconcile(files, count / kChangedEvery))
        return false;
    FilterLogUpdater().ClearAll();
    if (!Reconcile(files, 0))
        return false;
    std::atomic<std::int64_t> read{0};
    seconds = Seconds([&] {
        char buffer[4096];
        for (const std::string_view& key : files) {
            const wxString path = NameOfKey(key);
            const HANDLE file = CreateFileW(path.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                            nullptr);
            DWORD done = 0;
            while (ReadFile(file, buffer, sizeof buffer, &done, nullptr) && done > 0)
                read += done;
            CloseHandle(file);
        }
    });
    std::printf("opening and reading every file: %.0f files/s (%.2f s)\n", double(files.size()) / seconds, seconds);
    return true;
}

// False when the files could not be prepared.
bool BenchPreparation(const TestRoot& root, int count)
{
    const std::string content(1024, 'x');
    std::vector<wxString> files;
    HistoryDetails details;
    std::filesystem::create_directories(root.Posix("small"));
    for (int index = 0; index < count; ++index) {
        const wxString path = wxString::Format(L"C:\\small\\f%05d.txt", index);
        std::ofstream(PosixOf(root, path)) << content;
        files.push_back(path);
    }
    if (!FileStateDb().SetFileStates(files, kFileStateToSend, false)) {
        std::fprintf(stderr, "The file states could not be written.\n");
        return false;
    }
    FilesToPrepare list;
    for (const wxString& path : files)
        list.Add(details.Set(path, {}));
    list.Close();
    BF_KEY key;
    BF_set_key(&key, 16, reinterpret_cast<const unsigned char*>("0123456789abcdef"));
    PreparedFileQueue queue;
    const SnapshotPathMap vssFiles;
    std::int64_t received = 0;
    double seconds = 0;
    double cpuPerFile = 0;
    std::int32_t result = 0;
    {
        PrepareFilesThread thread({list, queue, details, &key, nullptr, vssFiles, nullptr, nullptr});
        // The sender's part: take each batch and let its share files go
        // before asking for the next, as the sender does: the queue's
        // descriptor budget counts one batch outside it, not two.
        std::thread consumer([&] {
            for (;;) {
                const auto batch = queue.PopBatch();
                if (batch.empty())
                    break;
                received += std::int64_t(batch.size());
            }
        });
        const std::clock_t cpuAtStart = std::clock();
        seconds = Seconds([&] {
            thread.Run();
            thread.Wait();
        });
        consumer.join();
        // Every thread's: on a loaded machine the chain waits for processors.
        cpuPerFile = double(std::clock() - cpuAtStart) / CLOCKS_PER_SEC * 1e6 / count;
        result = thread.GetResult();
    }
    if (result != 0) {
        std::fprintf(stderr, "The preparation ended with %d.\n", result);
        return false;
    }
    std::printf("preparing 1 KiB files: %.0f files/s (%.2f s, %lld records, %.0f us of processor time per file)\n",
                double(count) / seconds, seconds, static_cast<long long>(received), cpuPerFile);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int smallCount = argc > 2 ? std::atoi(argv[2]) : 10000;
    if (!wxInitialize())
        return 1;
    int status = 0;
    {
        TestRoot root;
        MakeBenchMachine(root);
        std::filesystem::create_directories(root.Posix("tmp"));
        setenv("TEMP", "C:\\tmp", 1);
        if (!InitTempDirectory() || !PrepareStateDb() || rs_global_init() != 0) {
            std::fprintf(stderr, "no machine to run on\n");
            status = 1;
        } else {
            RefreshVolumeMap();
            std::printf("making %d files...\n", count);
            MakeTree(root, count);
            if (!RecordBackedUpTree(count)) {
                std::fprintf(stderr, "the backed-up state could not be recorded\n");
                status = 1;
            } else {
                BenchVolumeLookups();
                if (!BenchDecisions(count) || !BenchPreparation(root, smallCount))
                    status = 1;
            }
            rs_global_free();
        }
    }
    wxUninitialize();
    return status;
}
