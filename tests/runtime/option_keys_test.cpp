/*
 * Checks the getters and setters of the program's options against values written straight to the
 * registry. A test writes, erases or forces a value in the machine's or the user's options key and
 * then calls the getter, which has to give the new value on its next call. The cases cover
 * defaults, clamping, ranges, the choice between machine and user, and the parsing of numbers kept
 * as text.
 */
#include "runtime/settings/option_keys.h"
#include "tests/runtime/settings_fixture.h"

#include <wx/utils.h>

#include <climits>
#include <thread>
#include <vector>

namespace {

class OptionKeysTest : public SettingsTest {
protected:
    // Paths need the branding library, which SetUp loads.
    void SetUp() override
    {
        SettingsTest::SetUp();
        options = MachineKey(L"options");
        userOptions = UserKey(L"options");
    }

    wxString options, userOptions;
};

TEST_F(OptionKeysTest, AbsentValuesGiveTheirDefaults)
{
    EXPECT_FALSE(GetSuspend());
    EXPECT_EQ(GetWarningDays(), 7);
    EXPECT_TRUE(GetOpenFile());
    EXPECT_EQ(GetThrottle(), L"0:86400:-1");
    EXPECT_FALSE(GetGraylist());
    EXPECT_TRUE(GetRebase());
    EXPECT_EQ(GetQuibFactor(), 100);
    EXPECT_FALSE(IsQuibFactorForced());
    EXPECT_EQ(GetProxyType(), 0);
    EXPECT_EQ(GetProxyAuthType(), 0);
    EXPECT_EQ(GetProxy(), L"");
    EXPECT_EQ(GetCrashDumpType(), 0);
    EXPECT_TRUE(GetNetworkShareSupport());
    EXPECT_TRUE(GetBackupOnBattery());
    EXPECT_EQ(GetLogLevel(), 3);
    EXPECT_EQ(GetSpeedCap(), 1048576);
    EXPECT_TRUE(GetVssBackupSetSupport());
    EXPECT_FALSE(GetSaveBackupTimeHashes());
}

TEST_F(OptionKeysTest, TempDirDefaultsToTheEnvironment)
{
    wxString saved;
    // The environment belongs to the whole process, so the old TEMP is kept here and put back at
    // the end, or removed again if there was none.
    const bool hadTemp = wxGetEnv(L"TEMP", &saved);
    wxSetEnv(L"TEMP", L"C:\\temp");
    EXPECT_EQ(GetTempDirSetting(), L"C:\\temp");
    // A present empty text is an answer, not an absence.
    Write(options, L"tempdir", L"");
    EXPECT_EQ(GetTempDirSetting(), L"");
    Write(options, L"tempdir", L"D:\\scratch");
    EXPECT_EQ(GetTempDirSetting(), L"D:\\scratch");
    hadTemp ? wxSetEnv(L"TEMP", saved) : wxUnsetEnv(L"TEMP");
}

TEST_F(OptionKeysTest, QuibFactorIsClampedBothWays)
{
    // Values are clamped to 0 through 100 on reading, since the registry may hold anything: 250
    // reads as 100 and -5 as 0. The setter clamps as well, so 150 is already stored as 100.
    const struct {
        long stored;
        int read;
    } reads[] = {{250, 100}, {-5, 0}, {50, 50}, {0, 0}, {100, 100}};
    for (const auto& entry : reads) {
        Write(options, L"quibfactor", entry.stored);
        EXPECT_EQ(GetQuibFactor(), entry.read) << entry.stored;
    }
    const struct {
        int given;
        long written;
    } writes[] = {{150, 100}, {-3, 0}, {75, 75}};
    for (const auto& entry : writes) {
        ASSERT_TRUE(SetQuibFactor(entry.given));
        EXPECT_EQ(ReadNumber(options, L"quibfactor"), entry.written) << entry.given;
    }
    Force(L"options", L"quibfactor", 1);
    EXPECT_TRUE(IsQuibFactorForced());
}

TEST_F(OptionKeysTest, LogLevelOutsideZeroToSevenReadsAsThree)
{
    // A level out of range is not clamped to the nearest end: 8 gives the default 3, not 7.
    const struct {
        long stored;
        int read;
    } cases[] = {{0, 0}, {7, 7}, {5, 5}, {8, 3}, {9, 3}, {-1, 3}};
    for (const auto& entry : cases) {
        Write(options, L"loglevel", entry.stored);
        EXPECT_EQ(GetLogLevel(), entry.read) << entry.stored;
    }
}

TEST_F(OptionKeysTest, CrashDumpTypeIsTheUsersUnlessForced)
{
    Write(options, L"crashdumptype", 1);
    EXPECT_EQ(GetCrashDumpType(), 1);
    Write(userOptions, L"crashdumptype", 2);
    EXPECT_EQ(GetCrashDumpType(), 2);
    // Forcing makes the machine's 1 win over the user's 2. The user's value stays stored
    // meanwhile, so it counts again once the force flag is back at 0.
    Force(L"options", L"crashdumptype", 1);
    EXPECT_EQ(GetCrashDumpType(), 1);
    Force(L"options", L"crashdumptype", 0);
    EXPECT_EQ(GetCrashDumpType(), 2);
}

TEST_F(OptionKeysTest, WarningDaysParsesThePerUserText)
{
    // A user value that is present replaces the machine's unless the option is forced, even when
    // it holds no number: with 10 for the machine and "soon" for the user the result is the
    // default 7, not 10. Leading blanks and text after the number are skipped, so " 12 days" gives
    // 12. The last value is 2 to the power of 33 and needs a 64-bit result.
    const struct {
        const wchar_t* machine; // nullptr: absent
        const wchar_t* user;
        bool forced;
        std::int64_t read;
    } cases[] = {
        {nullptr, nullptr, false, 7},
        {L"", nullptr, false, 7},
        {L"10", nullptr, false, 10},
        {L"10", L"3", false, 3},
        {L"10", L"3", true, 10},
        {L"10", L"", false, 7},      // an unreadable user value does not fall back
        {L"10", L"soon", false, 7},
        {nullptr, L" 12 days", false, 12},
        {nullptr, L"-4", false, -4},
        {nullptr, L"8589934592", false, 8589934592},
    };
    for (const auto& entry : cases) {
        // Each case writes or erases both values, because those of the case before are still in
        // the registry.
        entry.machine ? Write(options, L"warning_days", entry.machine) : Erase(options, L"warning_days");
        entry.user ? Write(userOptions, L"warning_days", entry.user) : Erase(userOptions, L"warning_days");
        Force(L"options", L"warning_days", entry.forced ? 1 : 0);
        EXPECT_EQ(GetWarningDays(), entry.read)
            << (entry.machine ? entry.machine : L"-") << " / " << (entry.user ? entry.user : L"-") << " forced "
            << entry.forced;
    }
}

TEST_F(OptionKeysTest, SpeedCapIsDecimalText)
{
    // Text without a number gives the default 1048576, a value past 32 bits is kept whole, and one
    // past 64 bits stops at LLONG_MAX instead of wrapping round.
    const struct {
        const wchar_t* stored;
        std::int64_t read;
    } cases[] = {
        {L"-1", -1},
        {L"5000000000", 5000000000},
        {L"", 1048576},
        {L"fast", 1048576},
        {L"+2000", 2000},
        {L"99999999999999999999", LLONG_MAX},
    };
    for (const auto& entry : cases) {
        Write(options, L"speedcap", entry.stored);
        EXPECT_EQ(GetSpeedCap(), entry.read) << entry.stored;
    }
    // A number stored as a DWORD is no decimal text.
    Erase(options, L"speedcap");
    Write(options, L"speedcap", 5L);
    EXPECT_EQ(GetSpeedCap(), 1048576);
}

TEST_F(OptionKeysTest, FirstUseFromManyThreadsCreatesOneWorkingSection)
{
    Write(options, L"loglevel", 6);
    std::vector<std::thread> threads;
    // Each thread counts in an element of its own, so the counters need no lock.
    std::vector<int> wrong(8, 0);
    for (int index = 0; index < 8; ++index)
        threads.emplace_back([&wrong, index] {
            // The stored level is 6 and the default 3, so a read that got the default while the
            // section was still being set up would be counted as wrong.
            for (int read = 0; read < 200; ++read)
                wrong[index] += GetLogLevel() != 6;
        });
    // The threads hold a reference to the counters, so they must end before these are read or
    // destroyed.
    for (std::thread& thread : threads)
        thread.join();
    for (int index = 0; index < 8; ++index)
        EXPECT_EQ(wrong[index], 0) << index;

    // Created once, then a later Init does nothing and values still come through.
    InitOptionsSettings();
    Write(options, L"loglevel", 2);
    EXPECT_EQ(GetLogLevel(), 2);
}

} // namespace
