// The running service starts an automatic backup by itself: its scheduler,
// with passes shortened through the environment, finds the backup due on
// its second pass and hands it to agent control as kind 3.
#include "tests/system/service_fixture.h"


namespace {

TEST_F(ServiceTest, ADueAutomaticBackupReachesAgentControlAsKindThree)
{
    wxRegKey scheduling(GetSettingsRegistryPath() + L"\\scheduling");
    ASSERT_TRUE(scheduling.Create());
    ASSERT_TRUE(scheduling.SetValue(L"automatic_interval", 0L));
    // The 64-bit values are kept as text.
    ASSERT_TRUE(scheduling.SetValue(L"automatic_min_idle", wxString("0")));
    ASSERT_TRUE(scheduling.SetValue(L"automatic_max_load", wxString("0")));
    SetState(L"configured", 1);
    // The test machine's network is no matter here.
    SetOption(L"ignorenla", 1);
    {
        const ScopedEnvironmentVariable shortPasses("VANTOR_SCHEDULER_PASS_MS", "200");
        StartService();
    }
    ASSERT_TRUE(WaitForLog("Starting backup: 3 "));
    EXPECT_EQ(StopService(SIGINT), 0);
    EXPECT_NE(Log().find("Service is stopping..."), std::string::npos);
}

} // namespace
