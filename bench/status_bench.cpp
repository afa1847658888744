// status_bench: the status window's panel in this process, fed 1,000
// progress messages a second by a stand-in service (does the backlog of
// messages not yet handled stay flat?) and the time of one refresh of its
// display; then vantorstat's processor time while connected and idle and
// while a backup's progress arrives at the service's event rate, and its
// peak memory after an hour of such events (replayed faster). The second
// part runs the status application's test build (build/bin/status/vantorstat)
// as nobody against the same stand-in service, on a machine root of its own;
// run it under tests/conf/run_under_xvfb.sh.
#include "bench/bench_timing.h"
#include "client/pipe/pipe_events.h"
#include "client/pipe/wx_pipe_client_thread.h"
#include "runtime/branding/branding_library.h"
#include "runtime/folders/data_files.h"
#include "runtime/pipe/pipe_messages.h"
#include "status/app/status_frame.h"
#include "status/app/status_panel.h"
#include "tests/conf/conf_fixture.h"
#include "tests/conf/support/fake_service.h"
#include "tests/conf/support/scripted_utility.h"
#include "tests/support/test_root.h"
#include "platform/registry/reg_key.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Counts the pipe messages the window is handed, before the window sees them.
class BenchApp : public wxApp {
public:
    int FilterEvent(wxEvent& event) override
    {
        if (event.GetEventType() == wxEVT_PIPE_MESSAGE)
            ++handled;
        return Event_Skip;
    }

    std::atomic<long long> handled{0};
};

constexpr auto FastInterval = 1ms;
constexpr auto FastSpan = 60s;
constexpr int RefreshRuns = 2000;

// A message of a backup's progress: mostly sent bytes, now and then the
// next file.
void SendFastProgress(FakeService& service, long long index)
{
    if (index % 100 == 0)
        service.Send(PipeMessage(PipeMessageCode::SendingFile,
                                 wxString::Format("C:\\home\\ann\\photos\\img-%05lld.jpg", index / 100)));
    else
        service.Send(PipeMessage(PipeMessageCode::SendProgress, std::int64_t(4096), 1));
}

void PrintMilliseconds(const char* what, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%s: median %.3f ms, 99th percentile %.3f ms, longest %.3f ms (%zu runs)\n", what,
                times[times.size() / 2] * 1000, times[times.size() * 99 / 100] * 1000, times.back() * 1000,
                times.size());
}

// The messages the panel has not yet handled while they come at 1,000 a
// second.
void MeasureFeed(FakeService& service, BenchApp& app)
{
    // The sender keeps to its schedule; after a late wake it catches up.
    std::atomic<long long> sent{0};
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        const auto start = BenchClock::now();
        for (long long index = 0; sending; ++index) {
            std::this_thread::sleep_until(start + index * FastInterval);
            SendFastProgress(service, index);
            ++sent;
        }
    });
    const long long handledBefore = app.handled;
    std::vector<long long> backlog;
    const auto start = BenchClock::now();
    for (int second = 1; second <= FastSpan / 1s; ++second) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + second * 1s - BenchClock::now());
        PumpFor(std::max(left, 0ms));
        backlog.push_back(sent - (app.handled - handledBefore));
    }
    sending = false;
    sender.join();
    const long long total = sent;
    const bool drained = Pump([&] { return app.handled - handledBefore >= total; }, 60s);
    const auto mostInTenth = [&](size_t tenth) {
        const auto from = backlog.begin() + long(backlog.size() * tenth / 10);
        return *std::max_element(from, from + long(backlog.size() / 10));
    };
    std::printf("panel fed %lld messages in %lld s (%.0f a second); messages not yet handled, sampled each second: "
                "at most %lld in the first tenth, %lld in the last tenth, %lld overall; %s\n",
                total, (long long)(FastSpan / 1s), double(total) / double(FastSpan / 1s), mostInTenth(0),
                mostInTenth(9), *std::max_element(backlog.begin(), backlog.end()),
                drained ? "all handled" : "not all handled within a minute after");
}

// One refresh as the tick makes it, with new figures each time, alone and
// with the repaint it causes.
void MeasureRefresh(StatusFrame& frame)
{
    std::vector<double> refreshes;
    std::vector<double> painted;
    for (int run = 0; run < RefreshRuns; ++run) {
        const PipeMessage progress(PipeMessageCode::SendProgress, std::int64_t(65536 + run), 1);
        wxPipeMessageEvent event(&progress);
        frame.ProcessWindowEvent(event);
        if (run % 10 == 0) {
            const PipeMessage file(PipeMessageCode::SendingFile,
                                   wxString::Format("C:\\home\\ann\\music\\track-%04d.flac", run));
            wxPipeMessageEvent fileEvent(&file);
            frame.ProcessWindowEvent(fileEvent);
        }
        const auto begin = BenchClock::now();
        frame.GetPanel().RefreshDisplay();
        const auto refreshed = BenchClock::now();
        frame.Update();
        refreshes.push_back(std::chrono::duration<double>(refreshed - begin).count());
        painted.push_back(std::chrono::duration<double>(BenchClock::now() - begin).count());
    }
    PrintMilliseconds("one refresh of the panel's display", refreshes);
    PrintMilliseconds("one refresh with its repaint", painted);
}

// The panel in this process, connected to a stand-in service of its own
// (which ends with it: nothing else is sent to its closed connection),
// while a backup runs. False when there was no panel to measure.
bool MeasurePanel(BenchApp& app)
{
    FakeService service;
    service.Start();
    auto* pipeThread = new wxPipeClientThread;
    auto* frame = new StatusFrame(*pipeThread, [] {});
    app.SetTopWindow(frame);
    frame->ShowWindow();
    const wxString backupTitle = LoadBrandingText(1080);
    bool measured = false;
    if (pipeThread->Run() == wxTHREAD_NO_ERROR && Pump([&] { return service.ConnectedClients() == 1; }, 30s)) {
        service.Send(PipeMessage(PipeMessageCode::BackupStart));
        service.Send(PipeMessage(PipeMessageCode::BackupTotals, std::int64_t(1) << 40));
        if (Pump([&] { return frame->GetPanel().GetDisplay().title == backupTitle; }, 30s)) {
            MeasureFeed(service, app);
            MeasureRefresh(*frame);
            measured = true;
        } else {
            std::fprintf(stderr, "status_bench: the panel shows no backup\n");
        }
        service.Send(PipeMessage(PipeMessageCode::BackupStop, std::int32_t(0)));
    } else {
        std::fprintf(stderr, "status_bench: the panel does not connect\n");
    }
    pipeThread->Shutdown();
    delete pipeThread;
    DestroyTopLevelWindows();
    return measured;
}

// Why the measured program is not there to measure, or empty while it runs.
std::string ProgramGone(ScriptedUtility& program)
{
    const std::optional<int> exitCode = program.WaitForExit(0ms);
    return exitCode ? "it ended with " + std::to_string(*exitCode) : std::string();
}

} // namespace

int main(int argc, char** argv)
{
    auto* app = new BenchApp;
    wxApp::SetInstance(app);
    if (!wxEntryStart(argc, argv) || !app->CallOnInit()) {
        std::fprintf(stderr, "status_bench: no display\n");
        return 1;
    }
    delete wxLog::SetActiveTarget(new wxLogStderr);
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
    if (!MeasurePanel(*app))
        return 1;
    std::printf("load average %.1f\n", LoadAverage());

    FakeService service;
    service.Start();
    const std::string folder = root.Path() + "/status";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    ScriptedUtility status(folder, "status/vantorstat");
    status.Start({}, {}, true);
    const pid_t process = status.GetProcessId();
    // Figures of a program that never ran would read as a frugal one.
    std::string gone;
    const auto connectedOrGone = [&] {
        gone = ProgramGone(status);
        return service.ConnectedClients() == 1 || !gone.empty();
    };
    if (!Pump(connectedOrGone, 60s) || !gone.empty()) {
        std::fprintf(stderr, "status_bench: vantorstat did not connect to the service%s%s\n",
                     gone.empty() ? "" : "; ", gone.c_str());
        return 1;
    }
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
    gone = ProgramGone(status);
    if (!gone.empty() || peakAfterMinute <= 0 || peakAfterHour <= 0) {
        std::fprintf(stderr, "status_bench: vantorstat did not run through the measurement%s%s\n",
                     gone.empty() ? "" : "; ", gone.c_str());
        return 1;
    }
    std::printf("load average %.1f\n", LoadAverage());
    std::printf("idle: %.3f s of processor in %lld s (%.2f %%)\n", idle, (long long)MeasuredSpan.count(),
                100.0 * idle / double(MeasuredSpan.count()));
    std::printf("backup events every %lld ms: %.3f s of processor in %lld s (%.2f %%)\n",
                (long long)EventInterval.count(), busy, (long long)MeasuredSpan.count(),
                100.0 * busy / double(MeasuredSpan.count()));
    std::printf("peak memory: %ld KiB after a minute of events, %ld KiB after an hour's\n", peakAfterMinute,
                peakAfterHour);
    status.Kill();
    wxEntryCleanup();
    return 0;
}
