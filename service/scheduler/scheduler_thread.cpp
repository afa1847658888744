/*
 * Turns the settings, the clock and the user's activity into backup starts. Work waits one pass
 * length and calls RunPass, which asks IsBackupDue and then the network and power gates before it
 * calls startBackup. The due checks store the new time stamp before those gates are asked, so a
 * backup that a gate turns away stays stamped as if it had run.
 */
#include "service/scheduler/scheduler_thread.h"

#include "platform/power/power_status.h"
#include "platform/system/tick_count.h"
#include "runtime/log/log.h"
#include "runtime/settings/option_keys.h"
#include "runtime/settings/scheduling_keys.h"
#include "runtime/settings/state_keys.h"
#include "service/agents/agent_control.h"
#include "service/app/standby_state.h"
#include "service/idle/last_input_tick.h"
#include "service/scheduler/load_calculator.h"

#include <wx/utils.h>

#include <algorithm>

namespace {

// After a standby notice without a resume: no automatic backup until the
// machine has run this long and someone used it lately.
constexpr std::uint64_t kStandbyHoldMilliseconds = 300000;
constexpr std::uint64_t kRecentInputMilliseconds = 20000;

// Scheduled times are compared as whole minutes: 14:30:47.250 becomes 14:30:00.000. The argument
// is a copy, so the caller's time stays as it was.
wxDateTime WithoutSeconds(wxDateTime time)
{
    return time.SetSecond(0).SetMillisecond(0);
}

wxDateTime NextScheduledBackup(const wxDateTime& now)
{
    return ComputeNextScheduledBackup(GetLastScheduledBackup(), GetScheduledTime(),
                                      static_cast<std::int32_t>(GetScheduledInterval()), GetScheduledDay(), now);
}

} // namespace

unsigned long SchedulerPassMilliseconds()
{
    wxString text;
    unsigned long milliseconds = 0;
    // An unset, unreadable or out-of-range value falls through to the normal length: 5000 is
    // taken, 50 and 30000 are not.
    if (wxGetEnv("VANTOR_SCHEDULER_PASS_MS", &text) && text.ToULong(&milliseconds) && milliseconds >= 100 &&
        milliseconds <= SchedulerThread::PassMilliseconds)
        return milliseconds;
    return SchedulerThread::PassMilliseconds;
}

SchedulerThread::SchedulerThread(SchedulerSources sources, unsigned long passMilliseconds)
    : StoppableThread(wxTHREAD_JOINABLE), sources(std::move(sources)), passMilliseconds(passMilliseconds)
{
    // Gaps are filled once here so that the passes can call these functions untested; network
    // stays empty, as that means no gate.
    if (!this->sources.localTime)
        this->sources.localTime = [] { return wxDateTime::Now(); };
    if (!this->sources.lastInputTick)
        this->sources.lastInputTick = GetLastInputTick;
    if (!this->sources.loadAverage) {
        loadCalculator = new LoadCalculator;
        this->sources.loadAverage = [calculator = loadCalculator] { return calculator->GetLoadAverage(); };
    }
    if (!this->sources.startBackup)
        this->sources.startBackup = [](std::int32_t kind) { StartBackup(kind, 0); };
}

SchedulerThread::~SchedulerThread()
{
    // Null when the caller brought a load average. The loadAverage function holds this pointer
    // too, so no pass may run any more.
    if (loadCalculator) {
        loadCalculator->RequestStop();
        delete loadCalculator;
    }
}

wxThread::ExitCode SchedulerThread::Work()
{
    // The wait comes first, so the first pass runs one pass length after the start.
    while (WaitForStop(passMilliseconds))
        RunPass();
    return nullptr;
}

void SchedulerThread::RunPass()
{
    std::int32_t kind = 0;
    if (!IsBackupDue(kind) || !PassesNetworkGate())
        return;
    if (!GetBackupOnBattery()) {
        SYSTEM_POWER_STATUS power{};
        // A failed query lets the backup start.
        if (GetSystemPowerStatus(&power) && power.ACLineStatus != AC_LINE_ONLINE) {
            LogWarning("Skipping automatic backup because computer is not running on AC power.");
            return;
        }
    }
    sources.startBackup(kind);
}

bool SchedulerThread::PassesNetworkGate()
{
    if (GetIgnoreNla() || !sources.network)
        return true;
    const NetworkState network = sources.network();
    if (network.internet)
        return true;
    if (!network.connected)
        LogWarning("Skipping automatic backup because no network connection detected.");
    else if (GetProxyType() == 0)
        LogWarning("Skipping automatic backup because no internet connection detected.");
    else
        return true; // a proxy may reach what the machine cannot see
    if (GetAutomatic())
        SetLastUnscheduledBackup(sources.localTime());
    return false;
}

bool SchedulerThread::IsBackupDue(std::int32_t& kind)
{
    const wxDateTime now = sources.localTime();
    if (firstPass) {
        firstPass = false;
        // An automatic backup comes one full interval after the start at
        // the earliest.
        wxDateTime stamp = now;
        SetLastUnscheduledBackup(stamp.SetMillisecond(0));
        return false;
    }
    if (GetSuspend() || !GetConfigured())
        return false;
    if (GetAutomatic()) {
        if (!IsAutomaticBackupDue(now))
            return false;
        kind = 3;
        return true;
    }
    if (!IsScheduledBackupDue(now))
        return false;
    kind = 2;
    return true;
}

bool SchedulerThread::IsAutomaticBackupDue(const wxDateTime& now)
{
    const double loadAverage = sources.loadAverage();
    const std::uint64_t tick = GetTickCount64();
    const std::uint64_t lastInput = sources.lastInputTick();

    StandbyState& standby = GetStandbyState();
    if (standby.inStandby) {
        const std::uint64_t standbyTick = standby.standbyTick;
        // Both tests compare before subtracting, because unsigned ticks would wrap to a huge
        // difference. Standby at tick 1000000 holds until after 1300000, and then until input at
        // most 20 seconds old is seen.
        const bool ranLongEnough = tick > standbyTick && tick - standbyTick > kStandbyHoldMilliseconds;
        const bool usedLately = lastInput <= tick && tick - lastInput <= kRecentInputMilliseconds;
        if (!ranLongEnough || !usedLately)
            return false;
        standby.inStandby = false;
    }

    // A negative elapsed time means the clock was set back: due.
    const std::int64_t elapsed = (now - GetLastUnscheduledBackup()).GetMilliseconds().GetValue();
    // The interval is in minutes: 30 gives 1800000 ms, multiplied in 64 bits.
    if (elapsed >= 0 && elapsed < std::int64_t(GetAutomaticInterval()) * 60000)
        return false;

    // A resume counts as activity, so hours asleep are not taken for idle time. With the last
    // activity at 1000000 and the tick at 1601000 the machine was idle for 601 s, which passes a
    // 10 minute setting; 600 s would not.
    const std::uint64_t lastActivity = std::max(lastInput, std::uint64_t(standby.resumeTick));
    const std::int64_t idleSeconds = tick > lastActivity ? std::int64_t((tick - lastActivity) / 1000) : 0;
    const std::int64_t requiredSeconds = GetAutomaticMinIdle() * 60;
    if (requiredSeconds != 0 && idleSeconds <= requiredSeconds) {
        LogInfo("Automatic backup skipped because idle time is %llds, but we're waiting for %llds",
                static_cast<long long>(idleSeconds), static_cast<long long>(requiredSeconds));
        return false;
    }
    const std::int64_t maxLoad = GetAutomaticMaxLoad();
    // 0 turns the gate off. A load equal to the limit still refuses, so the 100.0 of an unfilled
    // average holds back limits up to 100.
    if (maxLoad != 0 && double(maxLoad) <= loadAverage) {
        LogInfo("Automatic backup skipped because load average is %.1f%%, and we're waiting for %lld", loadAverage,
                static_cast<long long>(maxLoad));
        return false;
    }
    wxDateTime stamp = now;
    SetLastUnscheduledBackup(stamp.SetMillisecond(0));
    return true;
}

bool SchedulerThread::IsScheduledBackupDue(const wxDateTime& now)
{
    const wxDateTime minute = WithoutSeconds(now);
    const wxDateTime next = NextScheduledBackup(now);
    // The minute came and went between two checks: it is skipped.
    if (expectedScheduledBackup.IsValid() && expectedScheduledBackup < minute && next != expectedScheduledBackup)
        LogWarning("Scheduled backup of %s was missed and is skipped; the next is due %s",
                   expectedScheduledBackup.Format("%Y-%m-%d %H:%M"), next.Format("%Y-%m-%d %H:%M"));
    expectedScheduledBackup = next;
    // Only a pass inside the scheduled minute itself can start the backup; at 20 seconds a pass,
    // about three fall into it.
    if (next != minute || GetLastScheduledBackup() == minute)
        return false;
    SetLastScheduledBackup(now);
    // Moved on with the new stamp; still set to this minute, it would make a later pass report the
    // backup just started as missed.
    expectedScheduledBackup = NextScheduledBackup(now);
    return true;
}
