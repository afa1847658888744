// The scheduler's due check and gates on a fake clock, fake sources and
// settings of a test machine: the first pass only stamps, the idle and load
// gates with their log lines, standby, the clock set back, weekly
// schedules, the network and power gates; the load average and the
// processor and power stand-ins on fake kernel files.
#include "platform/performance/processor_counter.h"
#include "platform/power/power_status.h"
#include "platform/system/tick_count.h"
#include "runtime/settings/scheduling_keys.h"
#include "service/app/standby_state.h"
#include "service/scheduler/load_average.h"
#include "service/scheduler/scheduler_thread.h"
#include "tests/runtime/log_capture.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/support/base_library_environment.h"


#include <vector>

namespace {

// The gates log at info level, which is verbose.
class InfoLogCapture : public LogCapture {
public:
    InfoLogCapture() { wxLog::SetVerbose(true); }
    // The verbose flag belongs to wxLog as a whole, not to this object, so it is dropped here;
    // tests that use a plain LogCapture then run without info lines.
    ~InfoLogCapture() override { wxLog::SetVerbose(false); }
};

// In milliseconds, the unit of the tick count.
constexpr std::uint64_t kMinute = 60000;
// Far from 0 and past the 32-bit wrap.
constexpr std::uint64_t kStartTick = (std::uint64_t(1) << 32) + 5 * kMinute;

// The fixture's members are the fake machine: the scheduler's sources and the tick source read
// them through lambdas on each call, so a test can change them after MakeScheduler and the next
// check sees the new values. The passes run on the test's own thread, so the members need no lock.
// A scheduler must not outlive the fixture, because the lambdas hold its address.
class SchedulerTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        SetState(L"configured", 1);
        // The tick source is process-wide and captures this fixture; TearDown has to clear it
        // before the object goes away.
        SetTickCount64Source([this] { return tick; });
        // The standby state is shared by the whole process and the scheduler itself changes it, so
        // each test starts from known values.
        GetStandbyState().inStandby = false;
        GetStandbyState().standbyTick = 0;
        GetStandbyState().resumeTick = 0;
    }

    void TearDown() override
    {
        SetTickCount64Source(nullptr);
        SetPowerSupplyFolder("");
        GetStandbyState().inStandby = false;
        MachineTest::TearDown();
    }

    // The 64-bit keys are kept as text.
    void SetScheduling(const wchar_t* name, long value)
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\scheduling");
        // A failed ASSERT in this helper only leaves the helper; the calling test records the
        // failure and runs on.
        ASSERT_TRUE(key.Create());
        const std::wstring text = name;
        // The name is compared as a std::wstring, since comparing the pointers would compare
        // addresses. A key that is not listed here is written as a number.
        if (text == L"automatic_min_idle" || text == L"automatic_max_load" || text == L"scheduled_interval")
            ASSERT_TRUE(key.SetValue(name, wxString::Format("%ld", value)));
        else
            ASSERT_TRUE(key.SetValue(name, value));
    }

    void SetSchedulingText(const wchar_t* name, const wchar_t* value)
    {
        wxRegKey key(GetSettingsRegistryPath() + L"\\scheduling");
        ASSERT_TRUE(key.Create());
        ASSERT_TRUE(key.SetValue(name, value));
    }

    std::unique_ptr<SchedulerThread> MakeScheduler()
    {
        SchedulerSources sources;
        sources.localTime = [this] { return now; };
        sources.lastInputTick = [this] { return lastInput; };
        sources.loadAverage = [this] { return load; };
        // Read once, when the scheduler is made: a test that wants the network gate has to set
        // withNetwork before it calls MakeScheduler. Otherwise the source stays empty.
        if (withNetwork)
            sources.network = [this] { return network; };
        sources.startBackup = [this](std::int32_t kind) { started.push_back(kind); };
        return std::make_unique<SchedulerThread>(std::move(sources));
    }

    // Moves both clocks on.
    void Advance(std::uint64_t milliseconds)
    {
        // Tests that need the two clocks to drift apart change tick or now directly instead of
        // calling this.
        tick += milliseconds;
        now += wxTimeSpan::Milliseconds(wxLongLong(std::int64_t(milliseconds)));
    }

    std::uint64_t tick = kStartTick;
    wxDateTime now = wxDateTime(15, wxDateTime::Mar, 2023, 10, 0, 0); // a Wednesday
    // On the same scale as tick. Left at 0, it makes the machine look idle since tick 0, which is
    // over 49 days at kStartTick, so an idle gate passes unless a test sets a later input or
    // resume.
    std::uint64_t lastInput = 0;
    double load = 0.0;
    bool withNetwork = false;
    NetworkState network{true, true};
    std::vector<std::int32_t> started;
};

// With both gates set to 0 only the interval decides. The stamp is made at 10:00; at 10:59 nothing
// is due and at 11:00 the backup is, so exactly 60 minutes are enough.
TEST_F(SchedulerTest, TheFirstPassOnlyStampsAndTheIntervalCountsFromThere)
{
    SetScheduling(L"automatic_interval", 60);
    SetScheduling(L"automatic_min_idle", 0);
    SetScheduling(L"automatic_max_load", 0);
    const auto scheduler = MakeScheduler();
    std::int32_t kind = 0;
    EXPECT_FALSE(scheduler->IsBackupDue(kind));
    EXPECT_EQ(GetLastUnscheduledBackup(), now);
    Advance(59 * kMinute);
    EXPECT_FALSE(scheduler->IsBackupDue(kind));
    Advance(kMinute);
    EXPECT_TRUE(scheduler->IsBackupDue(kind));
    // Backups by interval are reported as kind 3, those of the weekly schedule further down as
    // kind 2.
    EXPECT_EQ(kind, 3);
    // The start is stamped: the next comes an interval later.
    EXPECT_EQ(GetLastUnscheduledBackup(), now);
    Advance(20000);
    EXPECT_FALSE(scheduler->IsBackupDue(kind));
}

// The limits are in minutes and percent, as in the settings, while the idle time is in
// milliseconds; a limit of 0 turns its gate off.
struct GateCase {
    const char* name;
    long minIdleMinutes;
    long maxLoad;
    std::uint64_t idleMilliseconds;
    double load;
    bool due;
    const char* logLine; // expected at info level, or null
};

// Both limits are strict. An idle time of 30 minutes is 1800 s and does not pass a limit of 1800
// s, while 31 minutes do; a load of 60.0 fails a limit of 60, while 49.9 passes a limit of 50.
TEST_F(SchedulerTest, IdleAndLoadGatesDecideWithTheirLogLines)
{
    const GateCase cases[] = {
        {"idle long enough, load low", 30, 60, 31 * kMinute, 10.0, true, nullptr},
        {"idle too short", 30, 60, 30 * kMinute, 10.0, false,
         "Automatic backup skipped because idle time is 1800s, but we're waiting for 1800s"},
        {"load too high", 30, 60, 31 * kMinute, 60.0, false,
         "Automatic backup skipped because load average is 60.0%, and we're waiting for 60"},
        {"both gates off", 0, 0, 0, 100.0, true, nullptr},
        {"idle gate off, load gate on", 0, 50, 0, 49.9, true, nullptr},
    };
    for (const GateCase& gate : cases) {
        SCOPED_TRACE(gate.name);
        InfoLogCapture log;
        SetScheduling(L"automatic_interval", 60);
        SetScheduling(L"automatic_min_idle", gate.minIdleMinutes);
        SetScheduling(L"automatic_max_load", gate.maxLoad);
        // A new scheduler for each case, so that its first check is again the one that only
        // stamps. The two hours that follow exceed the 60-minute interval and leave the decision
        // to the gates.
        const auto scheduler = MakeScheduler();
        std::int32_t kind = 0;
        ASSERT_FALSE(scheduler->IsBackupDue(kind));
        Advance(2 * 60 * kMinute);
        // Set after Advance, because the idle time is measured back from the tick at the moment of
        // the check.
        lastInput = tick - gate.idleMilliseconds;
        load = gate.load;
        EXPECT_EQ(scheduler->IsBackupDue(kind), gate.due);
        if (gate.logLine)
            EXPECT_NE(log.Text().find(gate.logLine), std::string::npos) << log.Text();
        else
            EXPECT_EQ(log.Text().find("Automatic backup skipped"), std::string::npos) << log.Text();
    }
}

// The stamp is made at 10:00 and the clock then shows 09:00. If the negative difference counted as
// time not yet passed, the daily backup would wait 25 hours. The idle time comes from the tick, so
// the clock change leaves it alone: 10 minutes fail the 30-minute gate, and 40 minutes pass it.
TEST_F(SchedulerTest, AClockSetBackCountsAsTheIntervalPassedButTheGatesStillApply)
{
    SetScheduling(L"automatic_interval", 1440);
    SetScheduling(L"automatic_min_idle", 30);
    SetScheduling(L"automatic_max_load", 0);
    const auto scheduler = MakeScheduler();
    std::int32_t kind = 0;
    ASSERT_FALSE(scheduler->IsBackupDue(kind));
    // The wall clock goes an hour back; the tick goes on.
    now -= wxTimeSpan::Hours(1);
    tick += kMinute;
    lastInput = tick - 10 * kMinute;
    EXPECT_FALSE(scheduler->IsBackupDue(kind));
    tick += 30 * kMinute;
    EXPECT_TRUE(scheduler->IsBackupDue(kind));
}

// The one-minute interval has passed at each later check, so only the standby rule can hold the
// backup. The first check has fresh input but just 300 s behind it; the second has 360 s but input
// that is 21 s old. Input 20 s old is still recent enough.
TEST_F(SchedulerTest, AfterAStandbyNoticeNothingStartsUntilFiveMinutesPassedAndSomeoneUsedTheMachine)
{
    SetScheduling(L"automatic_interval", 1);
    SetScheduling(L"automatic_min_idle", 0);
    SetScheduling(L"automatic_max_load", 0);
    const auto scheduler = MakeScheduler();
    std::int32_t kind = 0;
    ASSERT_FALSE(scheduler->IsBackupDue(kind));
    GetStandbyState().standbyTick = tick;
    GetStandbyState().inStandby = true;
    Advance(5 * kMinute);
    lastInput = tick;
    EXPECT_FALSE(scheduler->IsBackupDue(kind)) << "300 s exactly is not more than 300 s";
    Advance(kMinute);
    lastInput = tick - 21000;
    EXPECT_FALSE(scheduler->IsBackupDue(kind)) << "input 21 s old";
    lastInput = tick - 20000;
    EXPECT_TRUE(scheduler->IsBackupDue(kind));
    // The scheduler clears the flag itself once both conditions are met.
    EXPECT_FALSE(GetStandbyState().inStandby);
}

// The idle time counts from the later of the last input and the resume. lastInput stays 0 here, so
// without the resume the gate would pass at once. With it the idle time is 10 s, below the
// one-minute limit, and then 70 s.
TEST_F(SchedulerTest, AResumeCountsAsActivityForTheIdleGate)
{
    SetScheduling(L"automatic_interval", 1);
    SetScheduling(L"automatic_min_idle", 1);
    SetScheduling(L"automatic_max_load", 0);
    const auto scheduler = MakeScheduler();
    std::int32_t kind = 0;
    ASSERT_FALSE(scheduler->IsBackupDue(kind));
    Advance(10 * kMinute);
    GetStandbyState().resumeTick = tick - 10000;
    EXPECT_FALSE(scheduler->IsBackupDue(kind));
    Advance(kMinute);
    EXPECT_TRUE(scheduler->IsBackupDue(kind));
}

TEST_F(SchedulerTest, AWeeklyScheduleStartsOnceInItsMinuteAndAMissedMinuteIsSkippedAndLoggedOnce)
{
    // Turns the interval backups off, so that a due check can only come from the weekly schedule.
    SetScheduling(L"automatic", 0);
    SetScheduling(L"scheduled_interval", 7);
    SetScheduling(L"scheduled_day", 3);
    SetSchedulingText(L"scheduled_time", L"10:30:00");
    const auto scheduler = MakeScheduler();
    std::int32_t kind = 0;
    ASSERT_FALSE(scheduler->IsBackupDue(kind));
    // A Tuesday at the time: not the day.
    now = wxDateTime(14, wxDateTime::Mar, 2023, 10, 30, 0);
    EXPECT_FALSE(scheduler->IsBackupDue(kind));
    // Wednesday: three checks in the minute start one backup.
    int due = 0;
    // The checks fall in the same minute, so the scheduler has to remember that this minute was
    // already served. kind still reads 2 after the checks that return false.
    for (int second : {0, 20, 40}) {
        now = wxDateTime(15, wxDateTime::Mar, 2023, 10, 30, second);
        due += scheduler->IsBackupDue(kind) ? 1 : 0;
    }
    EXPECT_EQ(due, 1);
    EXPECT_EQ(kind, 2);

    // The machine sleeps through the next Wednesday's minute.
    LogCapture log;
    // The last check before the gap is at 10:29:40 and the next at 11:15:00, so no check falls
    // within 10:30. The one at 11:15:20 is there to show that the miss is not logged again.
    now = wxDateTime(22, wxDateTime::Mar, 2023, 10, 29, 40);
    EXPECT_FALSE(scheduler->IsBackupDue(kind));
    now = wxDateTime(22, wxDateTime::Mar, 2023, 11, 15, 0);
    EXPECT_FALSE(scheduler->IsBackupDue(kind));
    now = wxDateTime(22, wxDateTime::Mar, 2023, 11, 15, 20);
    EXPECT_FALSE(scheduler->IsBackupDue(kind));
    const std::string text = log.Text();
    const std::string skip = "Scheduled backup of 2023-03-22 10:30 was missed and is skipped";
    ASSERT_NE(text.find(skip), std::string::npos) << text;
    // The search goes on one character after the first match, so a hit would be a second log line.
    EXPECT_EQ(text.find(skip, text.find(skip) + 1), std::string::npos) << text;
}

// The interval has passed and the gates are off, so each check has one thing holding it back:
// first the suspend option, then, with that taken back, the missing configured state.
TEST_F(SchedulerTest, SuspendedOrUnconfiguredClientsStartNothing)
{
    SetScheduling(L"automatic_interval", 1);
    SetScheduling(L"automatic_min_idle", 0);
    SetScheduling(L"automatic_max_load", 0);
    const auto scheduler = MakeScheduler();
    std::int32_t kind = 0;
    ASSERT_FALSE(scheduler->IsBackupDue(kind));
    Advance(2 * kMinute);
    SetOption(L"suspend", 1);
    EXPECT_FALSE(scheduler->IsBackupDue(kind));
    SetOption(L"suspend", 0);
    SetState(L"configured", 0);
    EXPECT_FALSE(scheduler->IsBackupDue(kind));
}

// The two flags of network are, in order, a network connection and internet access.
struct NetworkCase {
    const char* name;
    NetworkState network;
    long proxyType;
    bool starts;
    const char* warning;
};

// A proxy only makes up for missing internet access: the case without a network has a proxy type
// set and is still held back.
TEST_F(SchedulerTest, TheNetworkGateLetsAProxiedConnectionWithoutInternetThrough)
{
    const NetworkCase cases[] = {
        {"internet", {true, true}, 0, true, nullptr},
        {"no network", {false, false}, 1, false, "Skipping automatic backup because no network connection detected."},
        {"no internet", {true, false}, 0, false, "Skipping automatic backup because no internet connection detected."},
        {"no internet behind a proxy", {true, false}, 1, true, nullptr},
    };
    withNetwork = true;
    SetScheduling(L"automatic_interval", 1);
    SetScheduling(L"automatic_min_idle", 0);
    SetScheduling(L"automatic_max_load", 0);
    for (const NetworkCase& gate : cases) {
        SCOPED_TRACE(gate.name);
        LogCapture log;
        SetOption(L"proxytype", gate.proxyType);
        network = gate.network;
        started.clear();
        const auto scheduler = MakeScheduler();
        // RunPass goes through to startBackup, unlike IsBackupDue, so the outcome shows in
        // started. The first pass only stamps and the second one, two minutes later, meets the
        // gate.
        scheduler->RunPass();
        Advance(2 * kMinute);
        scheduler->RunPass();
        EXPECT_EQ(started, gate.starts ? std::vector<std::int32_t>{3} : std::vector<std::int32_t>{});
        if (gate.warning) {
            EXPECT_NE(log.Text().find(gate.warning), std::string::npos) << log.Text();
            // A skip stamps the time: the interval starts again.
            EXPECT_EQ(GetLastUnscheduledBackup(), now);
        }
    }
}

// The mains supply is present but offline, which counts as running on battery. Only the option
// changes before the last pass, and the two minutes before it exceed the one-minute interval.
TEST_F(SchedulerTest, ThePowerGateHoldsBackupsOnBatteryUnlessAllowed)
{
    SetScheduling(L"automatic_interval", 1);
    SetScheduling(L"automatic_min_idle", 0);
    SetScheduling(L"automatic_max_load", 0);
    root.WriteFile("sys/AC/type", "Mains\n");
    root.WriteFile("sys/AC/online", "0\n");
    root.WriteFile("sys/BAT0/type", "Battery\n");
    SetPowerSupplyFolder(root.Posix("sys"));
    SetOption(L"backuponbattery", 0);
    LogCapture log;
    const auto scheduler = MakeScheduler();
    scheduler->RunPass();
    Advance(2 * kMinute);
    scheduler->RunPass();
    EXPECT_TRUE(started.empty());
    EXPECT_NE(log.Text().find("Skipping automatic backup because computer is not running on AC power."),
              std::string::npos);
    SetOption(L"backuponbattery", 1);
    Advance(2 * kMinute);
    scheduler->RunPass();
    EXPECT_EQ(started, std::vector<std::int32_t>{3});
}

// One mains supply that is online is enough, even beside another that is offline.
TEST_F(SchedulerTest, MainsPowerIsOnlineOrAbsent)
{
    SYSTEM_POWER_STATUS power{};
    SetPowerSupplyFolder(root.Posix("none"));
    ASSERT_TRUE(GetSystemPowerStatus(&power));
    EXPECT_EQ(power.ACLineStatus, AC_LINE_ONLINE) << "no mains supply: a desktop";
    root.WriteFile("sys/AC/type", "Mains\n");
    root.WriteFile("sys/AC/online", "1\n");
    root.WriteFile("sys/AC2/type", "Mains\n");
    root.WriteFile("sys/AC2/online", "0\n");
    SetPowerSupplyFolder(root.Posix("sys"));
    ASSERT_TRUE(GetSystemPowerStatus(&power));
    EXPECT_EQ(power.ACLineStatus, AC_LINE_ONLINE);
}

// Until 60 samples are in, the average reads 100, so an enabled load gate holds backups back
// instead of trusting a few early samples. The 60th sample gives (590 + 70) / 60 = 11; the 61st
// pushes out one 10 and gives (580 + 140) / 60 = 12.
TEST(LoadAverageTest, AFullMinuteOfSamplesIsAveragedAndLessCountsAsFullLoad)
{
    LoadAverage average;
    for (size_t i = 0; i + 1 < LoadAverage::SampleCount; ++i)
        average.Add(10.0);
    EXPECT_EQ(average.Get(), 100.0);
    average.Add(70.0);
    EXPECT_DOUBLE_EQ(average.Get(), (59 * 10.0 + 70.0) / 60);
    // The oldest sample leaves.
    average.Add(70.0);
    EXPECT_DOUBLE_EQ(average.Get(), (58 * 10.0 + 2 * 70.0) / 60);
}

TEST_F(SchedulerTest, TheProcessorCounterIsTheBusyShareBetweenTwoSamples)
{
    const std::string stat = root.Posix("stat");
    SetProcessorStatFile(stat);
    // The columns are user, nice, system, idle and I/O wait, 1000 ticks in sum. The file has to
    // exist before the counter is added, and the short cpu0 line shows that only the total line is
    // read.
    root.WriteFile("stat", "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3\n");
    PDH_HQUERY query = nullptr;
    ASSERT_EQ(PdhOpenQueryW(nullptr, 0, &query), ERROR_SUCCESS);
    PDH_HCOUNTER counter = nullptr;
    ASSERT_EQ(PdhAddCounterW(query, L"\\Processor(_Total)\\% Processor Time", 0, &counter), ERROR_SUCCESS);
    PDH_FMT_COUNTERVALUE value{};
    ASSERT_EQ(PdhCollectQueryData(query), ERROR_SUCCESS);
    // One sample has no earlier one to be compared with, so there is no value yet.
    EXPECT_EQ(PdhGetFormattedCounterValue(counter, PDH_FMT_DOUBLE, nullptr, &value), PDH_INVALID_DATA);
    // 1000 more ticks: 300 busy, 600 idle, 100 waiting for I/O.
    root.WriteFile("stat", "cpu  300 0 200 1300 200 0 0 0 0 0\n");
    ASSERT_EQ(PdhCollectQueryData(query), ERROR_SUCCESS);
    ASSERT_EQ(PdhGetFormattedCounterValue(counter, PDH_FMT_DOUBLE, nullptr, &value), ERROR_SUCCESS);
    // Waiting for I/O counts as not busy: 300 of 1000 ticks are 30 percent, where counting the
    // wait would give 40.
    EXPECT_DOUBLE_EQ(value.doubleValue, 30.0);
    // A line that is no processor line fails the sample.
    root.WriteFile("stat", "cpu  12x 0 0 0\n");
    EXPECT_EQ(PdhCollectQueryData(query), PDH_NO_DATA);
    EXPECT_EQ(PdhCloseQuery(query), ERROR_SUCCESS);

    // Without the file the counter does not exist.
    SetProcessorStatFile(root.Posix("missing"));
    ASSERT_EQ(PdhOpenQueryW(nullptr, 0, &query), ERROR_SUCCESS);
    EXPECT_EQ(PdhAddCounterW(query, L"\\Processor(_Total)\\% Processor Time", 0, &counter), PDH_CSTATUS_NO_OBJECT);
    PdhCloseQuery(query);
    // TearDown does not touch the stat file's path, so the test itself takes its own path back
    // out.
    SetProcessorStatFile("");
}

} // namespace
