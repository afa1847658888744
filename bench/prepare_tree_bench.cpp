// The backup data path over whole trees, as a first backup meets them:
//   tree of 22,001 files: one of 512 MiB, 2,000 of 64 KiB, 20,000 of 1 KiB
//   tree of 220,000 files of 1 KiB
// For each tree the real preparation path runs over every file, as the
// preparation thread calls it: open, attributes, the full-file encoder
// with its twelve share files on the thread's share pool, the records kept
// in order and pushed into a prepared-file queue, whose consumer (standing
// in for the sender) drops them, which deletes their share files.
// Reported: MiB/s, files/s, the peak memory of the process that prepared
// and the processor time it took (what counts when other work shares the
// machine). When restic or borg is installed, the same tree is backed up
// by each into a new local repository in the same run, with the same
// figures and the ratio of its time to ours. Every run reads the tree from
// the page cache: it is read once before each.
//
// Usage: prepare_tree_bench [small|large]... [--small-files N] [--ours-only]
// (default: both trees; --small-files sets the count of 1 KiB files of each
// tree run, for profiles and system-call counts; --ours-only skips restic
// and borg). Runs in a machine root of its own under the system's
// temporary folder.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "bench/bench_machine.h"
#include "bench/bench_tree.h"
#include "platform/files/files.h"
#include "runtime/temp/temp_files.h"
#include "runtime/threads/time_utils.h"
#include "service/prepare/encoded_file_line.h"
#include "service/prepare/full_file_encoder.h"
#include "service/prepare/prepared_file_queue.h"
#include "service/streams/share_pool.h"
#include "stores/manifest/crc32c.h"
#include "tests/support/test_root.h"

#include <openssl/blowfish.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

const TreeShape kTrees[] = {
    {"small", 1, 2000, 20000},
    {"large", 0, 0, 220000},
};

// The preparation thread's loop over the tree; answers the records queued.
std::int64_t Prepare(const Tree& tree, const wxString& windowsFolder)
{
    BF_KEY key;
    BF_set_key(&key, 16, reinterpret_cast<const unsigned char*>("0123456789abcdef"));
    rs_context* rsContext = rs_init(9, 3, 4608);

    // The sender's stand-in drops each batch on its own thread before it
    // takes the next, as the sender lets each record go once sent.
    PreparedFileQueue queue;
    StatusQueue statusQueue;
    std::atomic<std::int64_t> dropped{0};
    std::thread sender([&] {
        for (;;) {
            auto batch = queue.PopBatch();
            while (statusQueue.Pop()) {
            }
            if (batch.empty())
                return;
            dropped += std::int64_t(batch.size());
        }
    });

    std::int64_t queued = 0;
    HeldStatusQueue events(&statusQueue);
    {
        SharePool pool(rsContext);
        EncodedFileLine line(pool);
        for (int number = 0; number < tree.Count(); ++number) {
            wxString name = windowsFolder + "\\" + wxString::FromUTF8(tree.Below(number));
            name.Replace("/", "\\");
            HANDLE file = CreateFileW(name.wc_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL, nullptr);
            std::uint32_t crc = 0xFFFFFFFF;
            const wxScopedCharBuffer utf8 = name.utf8_str();
            UpdateCrc32c(crc, utf8.length(), utf8.data());
            EncoderInput input;
            input.fileName = name;
            input.sharePool = &pool;
            input.file = file;
            input.keySchedule = &key;
            input.backupTime = std::int64_t(GetCurrentFileTime());
            input.statusQueue = &events;
            input.crcState = &crc;
            std::unique_ptr<EncodedFile> encoded;
            if (file != INVALID_HANDLE_VALUE && GetFileAttributesExW(name.wc_str(), 0, &input.attributes))
                encoded = BeginFullFile(input);
            if (file != INVALID_HANDLE_VALUE)
                CloseHandle(file);
            line.Add(std::move(encoded), [&](std::unique_ptr<PreparedFile> record) {
                queued += record && queue.Push(std::move(record), [&] { events.Forward(); }) ? 1 : 0;
            });
        }
        line.FinishAll();
    }
    queue.MarkFinished();
    sender.join();
    rs_free(rsContext);
    return dropped == queued ? queued : -1;
}

Measured MeasurePreparation(const Tree& tree, const wxString& windowsFolder)
{
    return MeasureChild([&] { return Prepare(tree, windowsFolder) == tree.Count() ? 0 : 1; });
}

void Report(const char* who, const Measured& measured, const Tree& tree, double ours)
{
    if (!measured.ok) {
        std::printf("  %-26s failed\n", who);
        return;
    }
    std::printf("  %-26s %7.2f s %8.1f MiB/s %9.0f files/s %7.1f MB peak %7.1f s of processors", who,
                measured.seconds, double(tree.Bytes()) / (1 << 20) / measured.seconds,
                double(tree.Count()) / measured.seconds, double(measured.peakKiB) / 1000,
                measured.processorSeconds);
    if (ours > 0)
        std::printf("  (%.2fx our time)", measured.seconds / ours);
    std::printf("\n");
}

// False when our preparation failed: the others have nothing to be set against.
bool RunTree(const TestRoot& root, const TreeShape& shape, bool oursOnly)
{
    const std::string name = std::string("tree-") + shape.name;
    const std::string folder = root.Posix(name);
    const Tree tree(shape, folder);
    MakeTree(tree);
    std::printf("%s tree: %d files, %.0f MiB (%d x 512 MiB, %d x 64 KiB, %d x 1 KiB)\n", shape.name, tree.Count(),
                double(tree.Bytes()) / (1 << 20), shape.bigFiles, shape.mediumFiles, shape.smallFiles);

    WarmUp(tree);
    const Measured ours = MeasurePreparation(tree, "C:\\" + wxString::FromUTF8(name));
    Report("preparation (this client)", ours, tree, 0);
    if (!ours.ok || oursOnly) {
        fs::remove_all(folder);
        return ours.ok;
    }
    const double base = ours.seconds;

    if (Installed("restic")) {
        const std::string repository = root.Posix("restic-repo");
        setenv("RESTIC_PASSWORD", "bench", 1);
        setenv("RESTIC_CACHE_DIR", root.Posix("restic-cache").c_str(), 1);
        if (MeasureProgram({"restic", "-q", "-r", repository, "init"}).ok) {
            WarmUp(tree);
            Report("restic first backup", MeasureProgram({"restic", "-q", "-r", repository, "backup", folder}),
                   tree, base);
        }
        fs::remove_all(repository);
        fs::remove_all(root.Posix("restic-cache"));
    } else {
        std::printf("  restic not installed\n");
    }
    if (Installed("borg")) {
        const std::string repository = root.Posix("borg-repo");
        setenv("BORG_PASSPHRASE", "bench", 1);
        setenv("BORG_BASE_DIR", root.Posix("borg-base").c_str(), 1);
        if (MeasureProgram({"borg", "init", "-e", "repokey", repository}).ok) {
            WarmUp(tree);
            Report("borg first backup", MeasureProgram({"borg", "create", repository + "::first", folder}), tree,
                   base);
        }
        fs::remove_all(repository);
        fs::remove_all(root.Posix("borg-base"));
    } else {
        std::printf("  borg not installed\n");
    }
    fs::remove_all(folder);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Each line as it comes: a run takes minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    TestRoot root;
    MakeBenchMachine(root);
    fs::create_directories(root.Posix("tmp"));
    setenv("TEMP", "C:\\tmp", 1);
    if (!InitTempDirectory() || rs_global_init() != 0) {
        std::fprintf(stderr, "no machine to run on\n");
        return 1;
    }
    std::printf("%u processors; every run reads the tree from the page cache (read once before it); our "
                "records are dropped by a stand-in for the sender, which deletes their share files\n",
                SharePool::MachineWorkers());
    int smallFiles = -1;
    bool oursOnly = false;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--small-files") == 0 && i + 1 < argc)
            smallFiles = std::max(0, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--ours-only") == 0)
            oursOnly = true;
        else
            names.emplace_back(argv[i]);
    }
    for (TreeShape shape : kTrees) {
        if (!names.empty() && std::find(names.begin(), names.end(), shape.name) == names.end())
            continue;
        if (smallFiles >= 0)
            shape.smallFiles = smallFiles;
        if (!RunTree(root, shape, oursOnly)) {
            std::fprintf(stderr, "our preparation of the %s tree failed\n", shape.name);
            rs_global_free();
            return 1;
        }
    }
    rs_global_free();
    return 0;
}
