// status_bench: vantorstat's processor time while connected and idle and
// while a backup's progress arrives at the service's event rate, and its
// peak memory after an hour of such events (replayed faster). It runs the
// status application's test build (build/bin/status/vantorstat) as nobody
// against a stand-in service of its own, on a machine root of its own;
// run it under tests/conf/run_under_xvfb.sh.
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/pipe/pipe_messages.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/scripted_utility.h"
#include "tests/support/test_root.h"
#include "platform/registry/reg_key.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A backup's progress as the service broadcasts it: a file being prepared
// and sent, with their byte counts, four times a second each.
constexpr auto EventInterval = 125ms;
constexpr auto MeasuredSpan = 60s;
constexpr int EventsPerHour = int(3600s / EventInterval);

double ProcessorSeconds(pid_t process)
{
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoll(field);
        if (i == 15)
            stime = std::stoll(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long PeakKilobytes(pid_t process)
{
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

void SendProgress(FakeService& service, int index)
{
    const wxString file = wxString::Format("C:\\home\\ann\\documents\\report-%d.odt", index % 1000);
    service.Send(PipeMessage(PipeMessageCode::PreparingFile, file));
    service.Send(PipeMessage(PipeMessageCode::PrepareProgress, std::int64_t(65536)));
    service.Send(PipeMessage(PipeMessageCode::SendProgress, std::int64_t(65536)));
}

double LoadAverage()
{
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

} // namespace

int main()
{
    TestRoot root;
    LoadBrandingLibrary();
    InitBrandingInfo();
    wxRegKey settings(GetSettingsRegistryPath());
    if (!GetBrandingLibrary() || !settings.Create() || !settings.SetValue(L"ConfigPath", L"C:\\etc\\vantor") ||
        !settings.SetValue(L"DataPath", L"C:\\var\\lib\\vantor")) {
        std::fprintf(stderr, "status_bench: no branding module beside the program, or no settings\n");
        return 1;
    }
    root.WriteFile("var/lib/vantor/.keep", "");
    FakeService service;
    service.Start();
    const std::string folder = root.Path() + "/status";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    ScriptedUtility status(folder, "status/vantorstat");
    status.Start({}, {}, true);
    const pid_t process = status.GetProcessId();
    // Start-up settles first.
    std::this_thread::sleep_for(10s);

    const double idleStart = ProcessorSeconds(process);
    std::this_thread::sleep_for(MeasuredSpan);
    const double idle = ProcessorSeconds(process) - idleStart;

    service.Send(PipeMessage(PipeMessageCode::BackupStart));
    const double busyStart = ProcessorSeconds(process);
    const auto end = std::chrono::steady_clock::now() + MeasuredSpan;
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        SendProgress(service, i);
        std::this_thread::sleep_for(EventInterval);
    }
    const double busy = ProcessorSeconds(process) - busyStart;
    const long peakAfterMinute = PeakKilobytes(process);
    // The rest of an hour's events, as fast as the program takes them.
    for (int i = 0; i < EventsPerHour; ++i) {
        SendProgress(service, i);
        if (i % 64 == 0)
            std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(5s);
    const long peakAfterHour = PeakKilobytes(process);
    std::printf("load average %.1f\n", LoadAverage());
    std::printf("idle: %.3f s of processor in %lld s (%.2f %%)\n", idle, (long long)MeasuredSpan.count(),
                100.0 * idle / double(MeasuredSpan.count()));
    std::printf("backup events every %lld ms: %.3f s of processor in %lld s (%.2f %%)\n",
                (long long)EventInterval.count(), busy, (long long)MeasuredSpan.count(),
                100.0 * busy / double(MeasuredSpan.count()));
    std::printf("peak memory: %ld KiB after a minute of events, %ld KiB after an hour's\n", peakAfterMinute,
                peakAfterHour);
    status.Kill();
    return 0;
}
