// The change-tracking daemon's processor use while a writer that it does
// not watch works on the same file system: the daemon watches C:\docs, the
// writer creates, writes (512 bytes) and later deletes 10,000 files a
// second in another folder, for 20 seconds. Prints the daemon's processor
// time as a share of one core, the writer's rate reached, the time of a
// status request meanwhile (the service asks before each file it
// prepares) and the machine's load. Figures only; nothing is asserted.
//
// Usage: filter_daemon_bench [files-per-second [seconds]]   (as root)

#include "bench/bench_filter_daemon.h"
#include "bench/bench_machine.h"
#include "runtime/system/volume_map.h"
#include "tests/support/test_root.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// User and system time of a process, in seconds.
double ProcessSeconds(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command's closing parenthesis; utime and stime are
    // the 12th and 13th of them.
    const size_t end = text.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::vector<std::string> fields;
    for (size_t at = end + 2; at < text.size();) {
        const size_t next = text.find(' ', at);
        fields.push_back(text.substr(at, next - at));
        at = next == std::string::npos ? text.size() : next + 1;
    }
    if (fields.size() < 13)
        return 0;
    return double(std::stoull(fields[11]) + std::stoull(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

std::string LoadAverage()
{
    std::ifstream load("/proc/loadavg");
    std::string one, five, fifteen;
    load >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Paced in steps of a millisecond; keeps the newest 1000 files.
long WriteUnwatched(const std::string& folder, int perSecond, int seconds)
{
    const std::string content(512, 'x');
    for (int d = 0; d < 10; ++d)
        std::filesystem::create_directories(folder + "/d" + std::to_string(d));
    const auto name = [&](long i) { return folder + "/d" + std::to_string(i % 10) + "/f" + std::to_string(i); };
    const long total = long(perSecond) * seconds;
    const long perStep = std::max(1, perSecond / 1000);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    long written = 0;
    while (written < total && Clock::now() < end) {
        for (long i = 0; i < perStep; ++i, ++written) {
            const int file = open(name(written).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (file < 0 || write(file, content.data(), content.size()) != ssize_t(content.size()))
                std::perror("write");
            close(file);
            if (written >= 1000)
                unlink(name(written - 1000).c_str());
        }
        next.tv_nsec += 1000000L * perStep * 1000 / perSecond;
        while (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    const int perSecond = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 10000;
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    TestRoot root;
    MakeBenchMachine(root);
    std::filesystem::create_directories(root.Posix("var/lib/windows"));
    std::filesystem::create_directories(root.Posix("docs"));
    RefreshVolumeMap();

    int serial = 0;
    BenchFilterDaemon daemon(serial);
    if (!daemon.serving) {
        std::fprintf(stderr, "the daemon does not serve its device\n");
        return 1;
    }
    const std::string loadBefore = LoadAverage();
    const double daemonBefore = ProcessSeconds(daemon.Process());
    const auto start = Clock::now();
    std::atomic<bool> writing = true;
    long written = 0;
    std::thread writer([&] {
        written = WriteUnwatched(root.Posix("other"), perSecond, seconds);
        writing = false;
    });
    // Status requests ten times a second while the writer works.
    std::vector<double> requests;
    int failedRequests = 0;
    while (writing) {
        std::int32_t status = 0;
        std::uint32_t detail = 0;
        const auto asked = Clock::now();
        GetFilterStatus(status, detail);
        requests.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
        if (status != 0) {
            std::fprintf(stderr, "status request failed: %d\n", status);
            ++failedRequests;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    writer.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double daemonSeconds = ProcessSeconds(daemon.Process()) - daemonBefore;
    std::sort(requests.begin(), requests.end());

    std::printf("unwatched writer:      %ld files in %.1f s (%.0f files/s, asked %d)\n", written, elapsed,
                written / elapsed, perSecond);
    std::printf("daemon processor:      %.2f s, %.2f%% of a core\n", daemonSeconds, daemonSeconds / elapsed * 100);
    if (!requests.empty())
        std::printf("status request:        median %.2f ms, slowest %.2f ms (%zu requests)\n",
                    requests[requests.size() / 2], requests.back(), requests.size());
    std::printf("load average:          %s before, %s after\n", loadBefore.c_str(), LoadAverage().c_str());
    // The daemon's figures are those of a daemon that stopped serving.
    return failedRequests == 0 ? 0 : 1;
}
