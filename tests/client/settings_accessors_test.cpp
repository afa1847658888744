// The desktop programs' settings accessors over a test machine's registry,
// with values written as other programs and the server configuration write
// them.
#include "client/settings/cache_accessors.h"
#include "client/settings/option_accessors.h"
#include "client/settings/schedule_accessors.h"
#include "runtime/settings/settings_section.h"
#include "tests/runtime/settings_fixture.h"
#include "tests/support/as_nobody.h"

#include <functional>

namespace {

using DesktopSettingsTest = SettingsTest;

// Ties the accessors of one boolean value to its name in the options section, so that one loop can
// check them all alike.
struct BoolKey {
    const wchar_t* name;
    std::function<bool()> get;
    std::function<void(bool)> set;
    // Empty where a key has no forced test. A std::function made from nullptr converts to false,
    // so callers check it before calling.
    std::function<bool()> forced;
};

// The options each user may choose for himself.
const std::vector<BoolKey>& UserBoolKeys()
{
    static const std::vector<BoolKey> keys{
        {L"notify", GetNotify, SetNotify, IsNotifyForced},
        {L"progress", GetProgress, SetProgress, IsProgressForced},
        {L"autologin", GetAutoLogin, SetAutoLogin, IsAutoLoginForced},
        {L"quotawarn", GetQuotaWarn, SetQuotaWarn, IsQuotaWarnForced},
        {L"tooltips", GetTooltips, SetTooltips, IsTooltipsForced},
        {L"autoupdate", GetAutoUpdate, SetAutoUpdate, IsAutoUpdateForced},
        {L"showhiddensets", GetShowHiddenSets, SetShowHiddenSets, IsShowHiddenSetsForced},
        {L"disableshellcontextmenu", GetDisableShellContextMenu, SetDisableShellContextMenu,
         IsDisableShellContextMenuForced},
        {L"disableshellnse", GetDisableShellNse, SetDisableShellNse, IsDisableShellNseForced},
        {L"showadvancedfeatures", GetShowAdvancedFeatures, SetShowAdvancedFeatures, IsShowAdvancedFeaturesForced},
        {L"configwindowismaximized", GetConfigWindowIsMaximized, SetConfigWindowIsMaximized, nullptr},
    };
    return keys;
}

// Machine-wide options with the service's getter.
const std::vector<BoolKey>& MachineBoolKeys()
{
    // Every entry here has a forced test, which is why the loop over this list calls it without
    // checking. An entry with nullptr would throw std::bad_function_call there.
    static const std::vector<BoolKey> keys{
        {L"suspend", GetSuspend, SetSuspend, IsSuspendForced},
        {L"graylist", GetGraylist, SetGraylist, IsGraylistForced},
        {L"ignorenla", GetIgnoreNla, SetIgnoreNla, IsIgnoreNlaForced},
        {L"efssupport", GetEfsSupport, SetEfsSupport, IsEfsSupportForced},
        {L"backuponbattery", GetBackupOnBattery, SetBackupOnBattery, IsBackupOnBatteryForced},
    };
    return keys;
}

TEST_F(DesktopSettingsTest, AUsersValueWinsUntilTheKeyIsForced)
{
    for (const BoolKey& key : UserBoolKeys()) {
        SCOPED_TRACE(wxString(key.name).ToStdString());
        // The two keys get opposite values, so the false below can only be the user's.
        Write(MachineKey(L"options"), key.name, 1);
        Write(UserKey(L"options"), key.name, 0L);
        EXPECT_FALSE(key.get());
        if (key.forced) {
            EXPECT_FALSE(key.forced());
            // The user's 0 is still stored at this point. The getter turning true shows that the
            // forced value is taken in its place.
            Force(L"options", key.name, 1);
            EXPECT_TRUE(key.forced());
            EXPECT_TRUE(key.get());
        }
    }
    // A text and a 64-bit number alike.
    Write(MachineKey(L"options"), L"configwindowsize", L"1,2");
    Write(UserKey(L"options"), L"configwindowsize", L"3,4");
    EXPECT_EQ(GetConfigWindowSize(), wxSize(3, 4));
    Write(UserKey(L"options"), L"warning_days", L"30");
    EXPECT_EQ(GetWarningDays(), 30);
    // Forcing makes the user's 30 drop out. The getter does not answer the number 1 given to Force
    // either, but 7.
    Force(L"options", L"warning_days", 1);
    EXPECT_EQ(GetWarningDays(), 7);
}

TEST_F(DesktopSettingsTest, SettersWriteTheUsersOrTheMachinesKey)
{
    for (const BoolKey& key : UserBoolKeys()) {
        key.set(true);
        EXPECT_EQ(ReadNumber(UserKey(L"options"), key.name), 1) << key.name;
    }
    for (const BoolKey& key : MachineBoolKeys()) {
        SCOPED_TRACE(wxString(key.name).ToStdString());
        // Writing the opposite of the current value makes the call a real change, whatever the
        // option's default is.
        key.set(!key.get());
        EXPECT_EQ(ReadNumber(MachineKey(L"options"), key.name), key.get() ? 1 : 0);
        // Forcing comes last, after the plain write has been read back, so it cannot influence
        // that check.
        Force(L"options", key.name, 1);
        EXPECT_TRUE(key.forced());
    }
    SetWarningDays(12);
    // The number of days is stored as text, unlike the boolean options above, which are stored as
    // numbers.
    EXPECT_EQ(ReadText(UserKey(L"options"), L"warning_days"), L"12");
    SetConfigWindowTab(3);
    EXPECT_EQ(GetConfigWindowTab(), 3);
    // These setters write to the machine's key. The throttle, domain and user are stored as text,
    // the authentication type and the open file option as numbers.
    SetThrottle(L"0:3600:1000");
    SetProxyAuthType(2);
    SetProxyDomain(L"CORP");
    SetProxyUser(L"ann");
    SetOpenFile(false);
    EXPECT_EQ(ReadText(MachineKey(L"options"), L"throttle"), L"0:3600:1000");
    EXPECT_EQ(ReadNumber(MachineKey(L"options"), L"proxyauthtype"), 2);
    EXPECT_EQ(ReadText(MachineKey(L"options"), L"proxydomain"), L"CORP");
    EXPECT_EQ(ReadText(MachineKey(L"options"), L"proxyuser"), L"ann");
    EXPECT_EQ(ReadNumber(MachineKey(L"options"), L"openfile"), 0);
    EXPECT_EQ(GetProxyUser(), L"ann");
}

// All rows share one registry and nothing is undone between them. A test bound to the key of an
// earlier row would already answer true before its own Force, and one bound to a later key would
// still answer false after it. Either mistake fails its row.
TEST_F(DesktopSettingsTest, ForcedTestsNameTheirSectionAndKey)
{
    const struct {
        const wchar_t* section;
        const wchar_t* name;
        std::function<bool()> forced;
    } cases[] = {
        {L"options", L"warning_days", IsWarningDaysForced},
        {L"options", L"openfile", IsOpenFileForced},
        {L"options", L"throttle", IsThrottleForced},
        {L"options", L"proxytype", IsProxyTypeForced},
        {L"options", L"proxy", IsProxyForced},
        {L"options", L"proxypacurl", IsProxyPacUrlForced},
        {L"options", L"proxyauthtype", IsProxyAuthTypeForced},
        {L"options", L"proxydomain", IsProxyDomainForced},
        {L"options", L"proxyuser", IsProxyUserForced},
        {L"userinfo", L"proxypass", IsProxyPassForced},
        {L"scheduling", L"automatic", IsAutomaticForced},
        {L"scheduling", L"automatic_interval", IsAutomaticIntervalForced},
        {L"scheduling", L"automatic_min_idle", IsAutomaticMinIdleForced},
        {L"scheduling", L"automatic_max_load", IsAutomaticMaxLoadForced},
        {L"scheduling", L"scheduled_interval", IsScheduledIntervalForced},
        {L"scheduling", L"scheduled_time", IsScheduledTimeForced},
        {L"scheduling", L"scheduled_day", IsScheduledDayForced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(wxString(c.name).ToStdString());
        EXPECT_FALSE(c.forced());
        Force(c.section, c.name, 1);
        EXPECT_TRUE(c.forced());
    }
    // The loop has forced the proxy keys by now, and a forced key counts as locked.
    EXPECT_TRUE(IsProxyLocked());
    EXPECT_TRUE(IsProxyPacUrlLocked());
}

TEST_F(DesktopSettingsTest, AHeldValueWinsOverBothKeysUntilReleasedAndWritesStayInMemory)
{
    Write(MachineKey(L"options"), L"tooltips", 0L);
    Write(UserKey(L"options"), L"tooltips", 1);
    // From here on the setter changes only the value in memory: the getter gives false while the
    // user's key keeps its 1.
    HoldTooltips();
    SetTooltips(false);
    EXPECT_FALSE(GetTooltips());
    EXPECT_EQ(ReadNumber(UserKey(L"options"), L"tooltips"), 1);
    // Even forcing does not reach a held value, and neither does the later write to the machine's
    // key.
    Force(L"options", L"tooltips", 1);
    EXPECT_FALSE(GetTooltips());
    Write(MachineKey(L"options"), L"tooltips", 1);
    SetTooltips(false);
    EXPECT_FALSE(GetTooltips());

    // The options page saves: release, write, hold again.
    ReleaseTooltips();
    // Releasing drops the false held in memory, so the stored values count again, and those are 1
    // in both keys.
    EXPECT_TRUE(GetTooltips());
    Force(L"options", L"tooltips", 0L);
    // Without a hold the setter writes the user's key even while the option is forced.
    SetTooltips(false);
    EXPECT_EQ(ReadNumber(UserKey(L"options"), L"tooltips"), 0);
    EXPECT_FALSE(GetTooltips());

    // The service's getter of a held machine key sees the hold too.
    HoldGraylist();
    SetGraylist(true);
    EXPECT_TRUE(GetGraylist());
    // ReadText answers "<absent>" for a value that is not stored, so the held true never reached
    // the registry.
    EXPECT_EQ(ReadText(MachineKey(L"options"), L"graylist"), L"<absent>");
    ReleaseGraylist();
    EXPECT_FALSE(GetGraylist());

    HoldHiddenSets();
    HoldShowAdvancedFeatures();
    SetShowHiddenSets(true);
    SetShowAdvancedFeatures(true);
    EXPECT_TRUE(GetShowHiddenSets() && GetShowAdvancedFeatures());
    ReleaseHiddenSets();
    ReleaseShowAdvancedFeatures();
    // Nothing was stored while the two options were held, so both fall back to false once
    // released.
    EXPECT_FALSE(GetShowHiddenSets() || GetShowAdvancedFeatures());
}

TEST_F(DesktopSettingsTest, WindowGeometryIsTwoNumbersAroundTheCommas)
{
    // The first number is the text before the first comma, the second the text after the last one.
    // "1,2,3" thus gives 1 and 3, and "12" without a comma serves as both. If either part is no
    // number or does not fit an int, as 99999999999, the whole position falls back to the default
    // instead of keeping one half.
    const struct {
        const wchar_t* stored;
        wxPoint location;
    } cases[] = {
        {L"12,34", wxPoint(12, 34)},
        {L"12", wxPoint(12, 12)},
        {L"1,2,3", wxPoint(1, 3)},
        {L"-5,7", wxPoint(-5, 7)},
        {L"a,b", wxDefaultPosition},
        {L"12,", wxDefaultPosition},
        {L"", wxDefaultPosition},
        {L"99999999999,1", wxDefaultPosition},
    };
    for (const auto& c : cases) {
        Write(UserKey(L"options"), L"configwindowlocation", c.stored);
        EXPECT_EQ(GetConfigWindowLocation(), c.location) << wxString(c.stored);
    }
    SetConfigWindowLocation(wxPoint(-8, 20));
    SetConfigWindowSize(wxSize(800, 600));
    // Written without a space and with the sign kept, in the form the getter parses.
    EXPECT_EQ(ReadText(UserKey(L"options"), L"configwindowlocation"), L"-8,20");
    EXPECT_EQ(ReadText(UserKey(L"options"), L"configwindowsize"), L"800,600");
    EXPECT_EQ(GetConfigWindowSize(), wxSize(800, 600));
}

TEST_F(DesktopSettingsTest, QuotasAreNumbersOrZero)
{
    EXPECT_EQ(GetQuota(), 0);
    // Stored as decimal text. 5368709120 is 5 * 1024 * 1024 * 1024, more than 32 bits hold, so it
    // also shows that the value is not cut off.
    Write(MachineKey(L"cache"), L"quota", L"5368709120");
    // Text that does not start with a number gives 0, not the 12 found further on.
    Write(MachineKey(L"cache"), L"quotaused", L"GB 12");
    EXPECT_EQ(GetQuota(), 5368709120);
    EXPECT_EQ(GetQuotaUsed(), 0);
    SetInitialBackupEstimate(4096);
    EXPECT_EQ(ReadText(MachineKey(L"cache"), L"initialbackupestimate"), L"4096");
    // This value is a number in the state section and comes back as 2, not reduced to a yes or no.
    Write(MachineKey(L"state"), L"vss_scanning", 2);
    EXPECT_EQ(GetVssScanning(), 2);
}

TEST_F(DesktopSettingsTest, ScheduleChangesRestartTheSchedule)
{
    const wxDateTime epoch(static_cast<time_t>(0));
    const wxDateTime earlier = LocalTime(2024, 3, 1, 10, 0);
    // stored is null for the day, which is kept as a number and so read back with ReadNumber. The
    // time is kept as text with only its clock part: 1 January 2020, 21:05:09 becomes "21:05:09".
    const struct {
        const char* name;
        std::function<void()> change;
        const wchar_t* key;
        const wchar_t* stored;
    } cases[] = {
        {"day", [] { SetScheduledDay(3); }, L"scheduled_day", nullptr},
        {"interval", [] { SetScheduledInterval(14); }, L"scheduled_interval", L"14"},
        {"time", [] { SetScheduledTime(LocalTime(2020, 1, 1, 21, 5, 9)); }, L"scheduled_time", L"21:05:09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for every case. The change before has already put the last backup back to the
        // epoch, and without a new value the next case would pass even if its setter reset
        // nothing.
        ASSERT_TRUE(SetLastScheduledBackup(earlier));
        c.change();
        if (c.stored)
            EXPECT_EQ(ReadText(MachineKey(L"scheduling"), c.key), c.stored);
        else
            EXPECT_EQ(ReadNumber(MachineKey(L"scheduling"), c.key), 3);
        EXPECT_EQ(Text(GetLastScheduledBackup()), Text(epoch));
    }
    // Other schedule values leave the last backup alone.
    ASSERT_TRUE(SetLastScheduledBackup(earlier));
    // These four belong to the automatic mode. They are stored in the same section but must not
    // reset the last scheduled backup.
    SetAutomatic(false);
    SetAutomaticInterval(60);
    SetAutomaticMinIdle(5);
    SetAutomaticMaxLoad(80);
    EXPECT_FALSE(GetAutomatic());
    EXPECT_EQ(GetAutomaticInterval(), 60);
    EXPECT_EQ(GetAutomaticMinIdle(), 5);
    EXPECT_EQ(GetAutomaticMaxLoad(), 80);
    EXPECT_EQ(Text(GetLastScheduledBackup()), Text(earlier));
}

TEST_F(DesktopSettingsTest, ACachedBandwidthIsSeenUnlessTheBandwidthWasReadBefore)
{
    // Nothing has read the bandwidth yet, so the cached value is what the first read finds. It
    // stays in memory and is not written to the registry.
    SetCachedBandwidth(2000000);
    EXPECT_EQ(GetBandwidth(), 2000000);
    EXPECT_EQ(ReadText(MachineKey(L"cache"), L"bandwidth"), L"<absent>");

    // Drops the sections with the value cached in them, so the second half starts as if nothing
    // had been read.
    DeleteSettingsSections();
    Write(MachineKey(L"cache"), L"bandwidth", L"500000");
    EXPECT_EQ(GetBandwidth(), 500000);
    // The read above has already fixed the answer at 500000, so this later value is not seen.
    SetCachedBandwidth(3000000);
    EXPECT_EQ(GetBandwidth(), 500000);
    // Once the service stores the value, the caches are cleared.
    Write(MachineKey(L"cache"), L"bandwidth", L"3000000");
    EXPECT_EQ(GetBandwidth(), 3000000);
}

TEST_F(DesktopSettingsTest, ASectionIsTestedForWritingOnceAndAnswersAlikeForEachKey)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to test as another user";
    // The sections exist before another user asks.
    GetOptionsSection();
    GetSchedulingSection();
    // The first question about the options section is asked as a user who may not write it. The
    // callback runs in this process, so the answer is still there when the test is root again.
    AsNobody({}, [] {
        EXPECT_TRUE(IsProxyReadOnly());
        EXPECT_TRUE(IsProxyPassReadOnly());
        EXPECT_TRUE(IsSuspendReadOnly());
    });
    // The answer is kept: later tests of the section do not open the key again.
    EXPECT_TRUE(IsThrottleReadOnly());
    // Nothing is forced in this test, so the lock comes from the section being read-only alone.
    EXPECT_TRUE(IsProxyPacUrlLocked());
    // Here root asks first and may write. The other user then gets the same answer for another key
    // of the section, since whoever asks first decides it for all later callers.
    EXPECT_FALSE(IsAutomaticReadOnly());
    AsNobody({}, [] { EXPECT_FALSE(IsScheduledDayReadOnly()); });
}

} // namespace
