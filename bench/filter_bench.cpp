// The change-tracking daemon under load: 100,000 files written in C:\docs
// (100 folders of 1000, 512 bytes each) without the daemon and again while
// it watches them. Prints the writers' time both ways (the daemon's cost to
// them), the events per second the daemon logs, the delay from a write to
// its line in the log, and whether every event reached the log (a lost
// event shows as a STARTUP gap), and the time of a status request with
// nothing logged (as the service asks before each file it prepares).
// Figures only; nothing is asserted.
//
// Usage: filter_bench [files]   (as root; fanotify needs it)

#include "bench/bench_filter_daemon.h"
#include "bench/bench_machine.h"
#include "runtime/system/volume_map.h"
#include "tests/service/filter/utf16_lines.h"
#include "tests/support/test_root.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Writes the files the way an application saves them: create, write, close.
double WriteFiles(const std::string& folder, int files)
{
    const std::string content(512, 'x');
    mkdir(folder.c_str(), 0755);
    const auto start = Clock::now();
    for (int i = 0; i < files; ++i) {
        const std::string sub = folder + "/d" + std::to_string(i / 1000);
        if (i % 1000 == 0)
            mkdir(sub.c_str(), 0755);
        const int file = open((sub + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file < 0 || write(file, content.data(), content.size()) != ssize_t(content.size()))
            std::perror("write");
        close(file);
    }
    return Seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 100000;
    constexpr int kRounds = 3;
    TestRoot root;
    MakeBenchMachine(root);
    std::filesystem::create_directories(root.Posix("var/lib/windows"));
    std::filesystem::create_directories(root.Posix("docs"));
    RefreshVolumeMap();

    // Rounds without and with the daemon in turn; the best of each, as the
    // machine's other work only ever slows a round down.
    double alone = 1e9;
    double watched = 1e9;
    double logging = 1e9;
    size_t linesLogged = 0;
    long gaps = 0;
    int serial = 0;
    std::vector<double> delays;
    for (int round = 0; round < kRounds; ++round) {
        alone = std::min(alone, WriteFiles(root.Posix("docs/alone"), files));
        std::filesystem::remove_all(root.Posix("docs/alone"));

        BenchFilterDaemon daemon(serial);
        if (!daemon.serving) {
            std::fprintf(stderr, "the daemon does not serve its device\n");
            return 1;
        }
        RotateBenchLog(serial); // the daemon's start
        const auto writeStart = Clock::now();
        watched = std::min(watched, WriteFiles(root.Posix("docs/watched"), files));
        // The answer comes once the daemon has logged every queued event.
        const wxString loggedPath = RotateBenchLog(serial);
        logging = std::min(logging, Seconds(Clock::now() - writeStart));
        if (loggedPath.empty())
            return 1;
        const std::string logged = BenchPosixPath(loggedPath);
        const std::vector<std::wstring> lines = ReadUtf16Lines(logged);
        const long roundGaps = std::count_if(lines.begin(), lines.end(), [](const std::wstring& line) {
            return line.find(L"|STARTUP|") != std::wstring::npos;
        });
        gaps += roundGaps;
        linesLogged = lines.size() - size_t(roundGaps);
        std::filesystem::remove(logged);
        std::filesystem::remove_all(root.Posix("docs/watched"));
        RotateBenchLog(serial);

        // Delay from a write's return to its line in the log, one write at a time.
        const std::string current = BenchPosixPath(GetDataFilePath(4) + wxString::Format(".%d", serial));
        for (int i = 0; i < 100; ++i) {
            struct stat before;
            stat(current.c_str(), &before);
            std::ofstream(root.Posix("docs/delay" + std::to_string(i))) << "d";
            const auto written = Clock::now();
            struct stat now;
            while (stat(current.c_str(), &now) == 0 && now.st_size == before.st_size &&
                   Seconds(Clock::now() - written) < 5)
                usleep(20);
            delays.push_back(Seconds(Clock::now() - written) * 1000);
        }
    }
    std::sort(delays.begin(), delays.end());

    constexpr int kStatusRequests = 20000;
    double statusSeconds = 0;
    {
        BenchFilterDaemon daemon(serial);
        if (!daemon.serving) {
            std::fprintf(stderr, "the daemon does not serve its device\n");
            return 1;
        }
        std::int32_t status = 0;
        std::uint32_t detail = 0;
        const auto start = Clock::now();
        for (int i = 0; i < kStatusRequests && status == 0; ++i)
            GetFilterStatus(status, detail);
        statusSeconds = Seconds(Clock::now() - start);
        if (status != 0) {
            std::fprintf(stderr, "status request failed: %d\n", status);
            return 1;
        }
    }

    // A CREATE and a WRITE per file, a CREATE per folder.
    const int expected = 2 * files + (files + 999) / 1000 + 1;
    std::printf("files written:                %d (512 bytes each), best of %d rounds\n", files, kRounds);
    std::printf("writers without the daemon:   %.2f s (%.0f files/s)\n", alone, files / alone);
    std::printf("writers while watched:        %.2f s (%.0f files/s), %+.1f%%\n", watched, files / watched,
                (watched / alone - 1) * 100);
    std::printf("lines logged (last round):    %zu of %d expected, %ld gap(s) in all rounds\n", linesLogged, expected,
                gaps);
    std::printf("daemon throughput:            %.0f events/s (all logged %.2f s after the first write)\n",
                double(expected) / logging, logging);
    std::printf("delay write to log line:      median %.2f ms, 99th percentile %.2f ms\n",
                delays[delays.size() / 2], delays[delays.size() * 99 / 100]);
    std::printf("status request, nothing logged: %.1f us each (%d requests)\n", statusSeconds * 1e6 / kStatusRequests,
                kStatusRequests);
    return 0;
}
