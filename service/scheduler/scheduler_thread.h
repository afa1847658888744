// SchedulerThread: decides when the service starts a backup by itself.
// Every 20 seconds it runs the due check in one of two modes chosen by the
// setting "automatic": automatic backups (a minimum interval since the last
// one, behind idle-time and processor-load gates) or scheduled backups (a
// time of day every so many days, or on a weekday). A due backup then
// passes the network and power gates and is started as kind 3 (automatic)
// or 2 (scheduled). Its LoadCalculator keeps the processor load of the last
// minute.
//
// Ticks are 64-bit milliseconds (GetTickCount64), so idle times stay right
// after 49.7 days of uptime. A scheduled minute that passed unseen (the
// machine slept, the clock jumped) is skipped, not made up for, and the skip
// is logged once.
//
// Thread-safety: a joinable thread owned by the application object;
// IsBackupDue and RunPass run on it (or on a test's thread when it does not
// run).
#pragma once

#include "runtime/threads/stoppable_thread.h"

#include <wx/datetime.h>

#include <cstdint>
#include <functional>
#include <memory>

class LoadCalculator;

// What the network monitor reports.
struct NetworkState {
    bool connected = false;
    bool internet = false;
};

// What the scheduler reads besides the settings and the tick; each empty
// function takes the service's own source.
struct SchedulerSources {
    // Local time now.
    std::function<wxDateTime()> localTime;
    // Tick of the latest user input (GetLastInputTick).
    std::function<std::uint64_t()> lastInputTick;
    // Load average in percent; the scheduler's own LoadCalculator when empty.
    std::function<double()> loadAverage;
    // The network monitor's flags; empty when there is no monitor, which
    // skips the network gate.
    std::function<NetworkState()> network;
    // Starts a backup of kind with value 0 (StartBackup).
    std::function<void(std::int32_t kind)> startBackup;
};

// The pass length of the service's scheduler: PassMilliseconds, or less
// when the service's environment sets VANTOR_SCHEDULER_PASS_MS (100 to
// 20000), which the system tests use to reach a second pass quickly.
unsigned long SchedulerPassMilliseconds();

class SchedulerThread : public StoppableThread {
public:
    static constexpr unsigned long PassMilliseconds = 20000;

    // Starts the load calculator unless sources bring a load average.
    explicit SchedulerThread(SchedulerSources sources, unsigned long passMilliseconds = PassMilliseconds);
    // Deletes the load calculator (waits for it).
    ~SchedulerThread() override;

    // The due check; kind receives 3 (automatic) or 2 (scheduled).
    bool IsBackupDue(std::int32_t& kind);
    // One pass: the due check, the network and power gates, the start.
    void RunPass();

protected:
    ExitCode Work() override;

private:
    bool IsAutomaticBackupDue(const wxDateTime& now);
    bool IsScheduledBackupDue(const wxDateTime& now);
    bool PassesNetworkGate();

    SchedulerSources sources;
    const unsigned long passMilliseconds;
    LoadCalculator* loadCalculator = nullptr;
    bool firstPass = true;
    // The next scheduled time as the last check computed it; invalid
    // before the first check in scheduled mode.
    wxDateTime expectedScheduledBackup;
};
