// The configuration utility's size estimate over a generated tree (200,000
// files of 0 to 199 bytes in 2,000 folders, 20 of 100): the tree's folder
// selected until the estimate is idle, then deselected until it is idle
// again, beside a plain walk that lists each folder and reads each entry's
// attributes once through the same file layer (FindFirstFileW and
// FindNextFileW, as find -printf '%s\n' does with readdir and stat). Best
// of five each, every estimate run with an empty StatCache. Prints the
// times, the estimate's over the walk's, and the longest wait of a thread
// that takes the StatCache lock every 10 ms, as the file list and the
// shell tree do, in each phase: how long the estimate's worker held it.
// Usage: estimate_bench [files] [folders]   (defaults 200000 and 2000; runs
// in a machine root of its own, removed afterwards)
#include "bench/bench_machine.h"
#include "conf/model/selected_files.h"
#include "platform/files/files.h"
#include "runtime/system/volume_map.h"
#include "stores/config/configuration_store.h"
#include "stores/selection/always_excluded.h"

#include <wx/init.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Runs = 5;
constexpr int TopFolders = 20;
// A hold of the lock this long or longer always meets a probe.
constexpr std::chrono::milliseconds ProbeInterval(10);

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// User and system time of the whole process so far.
double ProcessorSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall and processor time of the best run.
struct Best {
    double seconds = 1e9;
    double processor = 0;

    void Take(double runSeconds, double runProcessor)
    {
        if (runSeconds < seconds) {
            seconds = runSeconds;
            processor = runProcessor;
        }
    }
};

void MakeTree(const TestRoot& root, int files, int folders)
{
    const int perFolder = files / folders;
    const std::string data(200, 'x');
    for (int folder = 0; folder < folders; ++folder) {
        const std::string below = "tree/t" + std::to_string(folder % TopFolders) + "/f" + std::to_string(folder);
        std::filesystem::create_directories(root.Posix(below));
        for (int file = 0; file < perFolder; ++file) {
            std::ofstream out(root.Posix(below + "/file" + std::to_string(file)), std::ios::binary);
            out.write(data.data(), (folder + file) % 200);
        }
    }
}

struct WalkTotals {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};

void Walk(const std::wstring& folder, WalkTotals& totals)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            Walk(folder + L"\\" + name, totals);
        } else {
            ++totals.files;
            totals.bytes += (std::int64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// Takes the lock every ProbeInterval and keeps the longest wait for it.
class LockProber {
public:
    explicit LockProber(StatCache& cache)
        : thread([this, &cache] {
              while (!stopping) {
                  std::this_thread::sleep_for(ProbeInterval);
                  const auto start = Clock::now();
                  cache.Lock();
                  const Clock::duration waited = Clock::now() - start;
                  cache.Unlock();
                  std::lock_guard guard(mutex);
                  longest = std::max(longest, waited);
                  ++probes;
              }
          })
    {
    }
    ~LockProber()
    {
        stopping = true;
        thread.join();
    }
    // The longest wait so far, and a new count from now on.
    double TakeLongestMilliseconds()
    {
        std::lock_guard guard(mutex);
        const double taken = Seconds(longest) * 1000;
        longest = Clock::duration::zero();
        return taken;
    }
    // Forgets the waits of the probes that began before now.
    void Restart()
    {
        long seen = 0;
        {
            std::lock_guard guard(mutex);
            seen = probes;
        }
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard guard(mutex);
            if (probes >= seen + 2) {
                longest = Clock::duration::zero();
                return;
            }
        }
    }

private:
    std::atomic<bool> stopping = false;
    std::mutex mutex;
    Clock::duration longest = Clock::duration::zero(); // guarded by mutex
    long probes = 0;                                   // guarded by mutex
    std::thread thread;
};

bool WaitIdle(const SelectedFiles& model)
{
    const auto end = Clock::now() + std::chrono::minutes(10);
    while (!model.IsIdle()) {
        if (Clock::now() > end)
            return false;
        // As often as the main window's timer looks, and then some.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

int Run(const TestRoot& root, int files, int folders)
{
    RefreshVolumeMap();
    GetAlwaysExcludedCache().Get(true, false);
    std::printf("making %d files in %d folders...\n", files, folders);
    MakeTree(root, files, folders);
    const std::wstring tree = L"C:\\tree";

    Best walkBest;
    WalkTotals walked;
    for (int run = 0; run < Runs; ++run) {
        walked = WalkTotals();
        const auto start = Clock::now();
        const double processor = ProcessorSeconds();
        Walk(tree, walked);
        walkBest.Take(Seconds(Clock::now() - start), ProcessorSeconds() - processor);
    }

    Best selectBest;
    Best deselectBest;
    double selectHold = 0;
    double deselectHold = 0;
    Calculator::Totals counted;
    // Each run's records are kept to the end: dropping 200,000 of them
    // leaves the allocator to tidy up at the next allocation, which would
    // be the next run's first step, and no estimate does that.
    std::vector<std::unique_ptr<StatCache>> caches;
    for (int run = 0; run < Runs; ++run) {
        StatCache& cache = *caches.emplace_back(std::make_unique<StatCache>());
        ConfigurationStore store;
        SelectedFiles model(&store, cache);
        if (!WaitIdle(model))
            return 1;
        LockProber prober(cache);
        prober.Restart();
        const auto start = Clock::now();
        const double processor = ProcessorSeconds();
        struct rusage u0{}; getrusage(RUSAGE_SELF, &u0);
        model.SelectPath(tree);
        if (!WaitIdle(model))
            return 1;
        const auto selected = Clock::now();
        const double selectedProcessor = ProcessorSeconds();
        struct rusage u1{}; getrusage(RUSAGE_SELF, &u1);
        std::printf("select user %.3f sys %.3f minflt %ld\n", (u1.ru_utime.tv_sec-u0.ru_utime.tv_sec)+(u1.ru_utime.tv_usec-u0.ru_utime.tv_usec)/1e6, (u1.ru_stime.tv_sec-u0.ru_stime.tv_sec)+(u1.ru_stime.tv_usec-u0.ru_stime.tv_usec)/1e6, u1.ru_minflt-u0.ru_minflt);
        counted = model.GetCalculator().GetTotals();
        selectHold = std::max(selectHold, prober.TakeLongestMilliseconds());
        model.DeselectPath(tree, false, true);
        if (!WaitIdle(model))
            return 1;
        deselectHold = std::max(deselectHold, prober.TakeLongestMilliseconds());
        selectBest.Take(Seconds(selected - start), selectedProcessor - processor);
        deselectBest.Take(Seconds(Clock::now() - selected), ProcessorSeconds() - selectedProcessor);
        if (model.GetCalculator().GetTotals().files != 0) {
            std::fprintf(stderr, "the deselection left files counted\n");
            return 1;
        }
    }
    if (counted.files != walked.files || counted.bytes != walked.bytes) {
        std::fprintf(stderr, "the estimate counted %lld files, %lld bytes; the walk %lld, %lld\n",
                     (long long)counted.files, (long long)counted.bytes, (long long)walked.files,
                     (long long)walked.bytes);
        return 1;
    }
    std::printf("files %lld, bytes %lld (best of %d)\n", (long long)walked.files, (long long)walked.bytes, Runs);
    std::printf("                      wall      processors\n");
    std::printf("plain walk           %7.3f s  %7.3f s\n", walkBest.seconds, walkBest.processor);
    std::printf("estimate, selected   %7.3f s  %7.3f s  (%.2f x the walk, %.2f x in processor time)\n",
                selectBest.seconds, selectBest.processor, selectBest.seconds / walkBest.seconds,
                selectBest.processor / walkBest.processor);
    std::printf("estimate, deselected %7.3f s  %7.3f s\n", deselectBest.seconds, deselectBest.processor);
    std::printf("longest hold of the StatCache lock: selecting %.1f ms, deselecting %.1f ms\n", selectHold,
                deselectHold);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (files <= 0 || folders <= 0 || !wxInitialize())
        return 1;
    int status = 0;
    {
        TestRoot root;
        MakeBenchMachine(root);
        status = Run(root, files, folders);
    }
    wxUninitialize();
    return status;
}
