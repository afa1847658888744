#include "platform/base/last_error.h"
#include "platform/drives/name_encoding.h"
#include "platform/services/service_control.h"
#include "platform/services/service_table.h"
#include "platform/services/systemd_manager.h"
#include "tests/support/as_nobody.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/systemd_stand_in.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using Calls = std::vector<std::string>;

// The [Install] section is what makes a unit one that can be enabled: enabling it adds a link
// under multi-user.target.wants. static.service is written without one and so reports the state
// static.
constexpr char kServiceUnit[] = "[Unit]\nDescription=x\n[Service]\nExecStart=/bin/true\n"
                                "[Install]\nWantedBy=multi-user.target\n";
constexpr gid_t kAllowedGroup = 4242;

// systemd's manager over an administrator's folder and a package's folder.
class SystemdManagerTest : public testing::Test {
protected:
    // The etc folder plays the administrator's part and lib the package's; masking treats the two
    // differently. admin.service also gets a drop-in, which its status has to list.
    SystemdManagerTest()
    {
        root.WriteFile("etc/systemd/system/admin.service", kServiceUnit);
        root.WriteFile("etc/systemd/system/admin.service.d/b.conf", "[Service]\nUser=b\n");
        root.WriteFile("lib/systemd/system/packaged.service", kServiceUnit);
        root.WriteFile("lib/systemd/system/static.service", "[Service]\nExecStart=/bin/true\n");
        root.WriteFile("lib/systemd/system/cron.service", kServiceUnit);
        standIn = std::make_unique<SystemdStandIn>(SystemdStandIn::Options{
            {root.Posix("etc/systemd/system"), root.Posix("lib/systemd/system")}, kAllowedGroup, 0});
        EXPECT_TRUE(standIn->Running());
    }

    // exists follows a link, so it would call a link with an absent target missing. Asking
    // is_symlink first counts such a link as present.
    bool Exists(const std::string& below) const
    {
        std::error_code ignored;
        return std::filesystem::is_symlink(root.Posix(below), ignored) || std::filesystem::exists(root.Posix(below));
    }

    TestRoot root;
    // Declared after root, so it is destroyed before the root whose folders it was given.
    std::unique_ptr<SystemdStandIn> standIn;
};

TEST_F(SystemdManagerTest, TheTableMapsUnitStatesAndAsksWithReplace)
{
    ASSERT_TRUE(standIn->SetActiveState("cron.service", "deactivating"));
    ASSERT_TRUE(standIn->SetActiveState("admin.service", "active"));
    ASSERT_TRUE(standIn->SetActiveState("gone.service", "active"));
    std::shared_ptr<ServiceTable> table = MakeSystemdServiceTable();
    struct Case {
        const wchar_t* name;
        DWORD state; // 0: unknown
    } cases[] = {
        {L"cron", SERVICE_STOP_PENDING},
        {L"admin.service", SERVICE_RUNNING},
        {L"packaged", SERVICE_STOPPED},
        // A unit that runs on after its file went is still there.
        {L"gone", SERVICE_RUNNING},
        {L"missing", 0},
    };
    // The rows pass names with and without the .service ending, and both have to reach the same
    // kind of unit. State 0 stands for a failed query, where the last error is checked in place of
    // the state.
    for (const Case& each : cases) {
        DWORD state = 0;
        EXPECT_EQ(table->QueryState(each.name, state), each.state != 0) << ToUtf8(each.name);
        if (each.state)
            EXPECT_EQ(state, each.state) << ToUtf8(each.name);
        else
            EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    }
    EXPECT_TRUE(table->RequestStart(L"packaged"));
    EXPECT_TRUE(table->RequestStop(L"cron"));
    // The name is well formed, so the request does reach the manager and shows in the record
    // below; the manager's own answer becomes the error.
    EXPECT_FALSE(table->RequestStart(L"missing"));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    DWORD state = 0;
    ASSERT_TRUE(table->QueryState(L"packaged", state));
    EXPECT_EQ(state, SERVICE_RUNNING);
    // Queries leave no entry, so the record holds just the three requests, in the order they were
    // made and with the ending added to the names.
    EXPECT_EQ(standIn->Calls(), (Calls{"StartUnit packaged.service replace", "StopUnit cron.service replace",
                                       "StartUnit missing.service replace"}));
}

TEST_F(SystemdManagerTest, NamesNoUnitCanHaveNeverReachTheManager)
{
    std::shared_ptr<ServiceTable> table = MakeSystemdServiceTable();
    // These names are empty, begin with a dash, or hold a slash, a space, a letter outside ASCII
    // or a backslash. They have to fail with ERROR_INVALID_NAME before a request is made, which
    // the empty record at the end confirms for start and stop.
    for (const wchar_t* name : {L"", L"-rf", L"--all", L"bad/name", L"a b", L"caf\u00e9", L"a\\b"}) {
        DWORD state = 0;
        EXPECT_FALSE(table->QueryState(name, state));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_FALSE(table->RequestStop(name));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_FALSE(table->RequestStart(name));
    }
    EXPECT_EQ(standIn->Calls(), Calls{});
}

TEST_F(SystemdManagerTest, UnitFilesAreEnabledMaskedAndReloaded)
{
    SystemdManager manager;
    struct Case {
        const char* unit;
        const char* state;
        DWORD startType;
    } cases[] = {
        {"admin.service", "disabled", SERVICE_DEMAND_START},
        {"static.service", "static", SERVICE_DEMAND_START},
    };
    // A disabled unit and a static one both map to demand start: neither comes up by itself, yet
    // both can be started.
    for (const Case& each : cases) {
        std::string state;
        ASSERT_TRUE(manager.GetUnitFileState(each.unit, state));
        EXPECT_EQ(state, each.state);
        EXPECT_EQ(StartTypeOfUnitFile(state), each.startType);
    }
    std::string state;
    EXPECT_FALSE(manager.GetUnitFileState("missing.service", state));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);

    // Enabling is checked twice, by the link on disk and by the state the manager reports, which
    // has to turn into automatic start.
    ASSERT_TRUE(manager.EnableUnitFile("admin.service"));
    EXPECT_TRUE(Exists("etc/systemd/system/multi-user.target.wants/admin.service"));
    ASSERT_TRUE(manager.GetUnitFileState("admin.service", state));
    EXPECT_EQ(StartTypeOfUnitFile(state), SERVICE_AUTO_START);
    ASSERT_TRUE(manager.DisableUnitFile("admin.service"));
    EXPECT_FALSE(Exists("etc/systemd/system/multi-user.target.wants/admin.service"));

    // The packaged unit's own file lies in lib, which leaves its name free in etc for the mask.
    ASSERT_TRUE(manager.MaskUnitFile("packaged.service"));
    ASSERT_TRUE(manager.GetUnitFileState("packaged.service", state));
    EXPECT_EQ(StartTypeOfUnitFile(state), SERVICE_DISABLED);
    // The manager sees the mask only once it has reloaded.
    ASSERT_TRUE(manager.StartUnit("packaged.service"));
    // The start just before this still succeeded although the mask was on disk. From here on the
    // manager refuses it as disabled.
    ASSERT_TRUE(manager.Reload());
    EXPECT_FALSE(manager.StartUnit("packaged.service"));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);
    // The administrator's own file is never masked over.
    EXPECT_FALSE(manager.MaskUnitFile("admin.service"));
    // A failed query gives an empty text here, so this checks both that the unit is still known
    // and that the refused mask left it disabled.
    EXPECT_EQ(manager.GetUnitFileState("admin.service", state) ? state : "", "disabled");
    ASSERT_TRUE(manager.UnmaskUnitFile("packaged.service"));
    EXPECT_FALSE(Exists("etc/systemd/system/packaged.service"));

    UnitStatus status;
    ASSERT_TRUE(manager.GetUnitStatus("admin.service", status));
    EXPECT_EQ(status.loadState, "loaded");
    EXPECT_EQ(status.fragmentPath, root.Posix("etc/systemd/system/admin.service"));
    EXPECT_EQ(status.dropInPaths, Calls{root.Posix("etc/systemd/system/admin.service.d/b.conf")});
    // A new unit file behaves like a mask: its status stays not-found until Reload, and only then
    // is it loaded and inactive.
    root.WriteFile("etc/systemd/system/new.service", kServiceUnit);
    ASSERT_TRUE(manager.GetUnitStatus("new.service", status));
    EXPECT_EQ(status.loadState, "not-found");
    ASSERT_TRUE(manager.Reload());
    ASSERT_TRUE(manager.GetUnitStatus("new.service", status));
    EXPECT_EQ(status.loadState, "loaded");
    EXPECT_EQ(status.activeState, "inactive");
}

TEST_F(SystemdManagerTest, OnlyRootAndTheAllowedGroupChangeUnits)
{
    // Without the allowed group, nobody may read a unit's status but neither start nor enable it.
    // The manager is created inside the block, so that it does nothing as the test's own user.
    AsNobody({}, [&] {
        SystemdManager manager;
        UnitStatus status;
        EXPECT_TRUE(manager.GetUnitStatus("cron.service", status));
        EXPECT_FALSE(manager.StartUnit("cron.service"));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_FALSE(manager.EnableUnitFile("cron.service"));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    });
    EXPECT_FALSE(Exists("etc/systemd/system/multi-user.target.wants/cron.service"));
    // The same user with group 4242 added may start the unit, so it is the group that makes the
    // difference.
    AsNobody({kAllowedGroup}, [&] {
        SystemdManager manager;
        EXPECT_TRUE(manager.StartUnit("cron.service"));
    });
    // Refused requests are recorded too, which shows that the refusal came from the manager and
    // not from the client.
    EXPECT_EQ(standIn->Calls(), (Calls{"refused StartUnit cron.service replace", "refused EnableUnitFiles cron.service",
                                       "StartUnit cron.service replace"}));
}

TEST(SystemdManager, NoBusIsAnErrorOfItsOwn)
{
    // Holds for this test's scope and leads the client to a socket path that is not there. Which
    // error results is left open; it only has to be set.
    ScopedEnvironmentVariable bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vantor-bus");
    SystemdManager manager;
    EXPECT_FALSE(manager.StartUnit("cron.service"));
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    DWORD state = 0;
    // This table comes from MakeSystemServiceTable, not from the function used above, and its
    // query has to fail as well when there is no bus.
    EXPECT_FALSE(MakeSystemServiceTable()->QueryState(L"cron", state));
}

} // namespace
