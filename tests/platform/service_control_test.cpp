#include "platform/base/last_error.h"
#include "platform/services/service_control.h"
#include "platform/services/service_table.h"
#include "tests/support/fake_service_table.h"
#include "tests/support/test_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

class ServiceControlTest : public testing::Test {
protected:
    ServiceControlTest() : scope(table)
    {
        table->Add(L"Running", {});
        table->Add(L"Stopped", {SERVICE_STOPPED});
        manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    }
    ~ServiceControlTest() override { CloseServiceHandle(manager); }

    std::shared_ptr<FakeServiceTable> table = std::make_shared<FakeServiceTable>();
    ScopedServiceTable scope;
    SC_HANDLE manager;
};

TEST_F(ServiceControlTest, StopsAndStartsThroughTheTable)
{
    ASSERT_NE(manager, nullptr);
    SC_HANDLE service = OpenServiceW(manager, L"Running", SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
    ASSERT_NE(service, nullptr);
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_TRUE(CloseServiceHandle(service));
    EXPECT_EQ(table->Stops(), std::vector<std::wstring>{L"Running"});
    EXPECT_EQ(table->Starts(), std::vector<std::wstring>{L"Running"});
}

TEST_F(ServiceControlTest, RefusesWhatTheHandleMayNotDo)
{
    EXPECT_EQ(OpenServiceW(manager, L"Missing", SERVICE_STOP), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(OpenSCManagerW(L"\\\\other", nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    SC_HANDLE queryOnly = OpenServiceW(manager, L"Running", SERVICE_QUERY_STATUS);
    ASSERT_NE(queryOnly, nullptr);
    SERVICE_STATUS status{};
    EXPECT_FALSE(ControlService(queryOnly, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(StartServiceW(queryOnly, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseServiceHandle(queryOnly));

    SC_HANDLE stopped = OpenServiceW(manager, L"Stopped", SERVICE_START);
    const wchar_t* arguments[] = {L"-x"};
    EXPECT_FALSE(StartServiceW(stopped, 1, arguments));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CloseServiceHandle(stopped));
    EXPECT_TRUE(table->Stops().empty());
    EXPECT_FALSE(CloseServiceHandle(nullptr));
}

// systemctl stood in for by a script that notes its arguments and answers
// for a few units.
class SystemctlTest : public testing::Test {
protected:
    SystemctlTest()
    {
        root.WriteFile("bin/systemctl", "#!/bin/sh\n"
                                        "printf '%s\\n' \"$*\" >> \"" + root.Posix("calls") + "\"\n"
                                        "case \"$1 $5\" in\n"
                                        "'show cron.service') printf 'LoadState=loaded\\nActiveState=deactivating\\n' ;;\n"
                                        "'show a.b') printf 'ActiveState=active\\nLoadState=loaded\\n' ;;\n"
                                        "'show gone.service') printf 'LoadState=not-found\\nActiveState=inactive\\n' ;;\n"
                                        "show*) exit 1 ;;\n"
                                        "esac\n"
                                        "[ \"$4\" = stuck.service ] && exit 1\n"
                                        "exit 0\n");
        chmod(root.Posix("bin/systemctl").c_str(), 0755);
        table = MakeSystemctlServiceTable(root.Posix("bin/systemctl"));
    }

    TestRoot root;
    std::shared_ptr<ServiceTable> table;
};

TEST_F(SystemctlTest, AsksSystemctlWithAnArgumentVector)
{
    DWORD state = 0;
    ASSERT_TRUE(table->QueryState(L"cron", state));
    EXPECT_EQ(state, SERVICE_STOP_PENDING);
    ASSERT_TRUE(table->QueryState(L"a.b", state));
    EXPECT_EQ(state, SERVICE_RUNNING);
    EXPECT_FALSE(table->QueryState(L"gone", state));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_FALSE(table->QueryState(L"broken", state));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_SPECIFIC_ERROR);
    EXPECT_TRUE(table->RequestStop(L"cron"));
    EXPECT_TRUE(table->RequestStart(L"getty@tty1"));
    EXPECT_FALSE(table->RequestStop(L"stuck"));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_SPECIFIC_ERROR);
    EXPECT_EQ(root.ReadFile("calls"), "show --property=LoadState --property=ActiveState -- cron.service\n"
                                      "show --property=LoadState --property=ActiveState -- a.b\n"
                                      "show --property=LoadState --property=ActiveState -- gone.service\n"
                                      "show --property=LoadState --property=ActiveState -- broken.service\n"
                                      "stop --no-block -- cron.service\n"
                                      "start --no-block -- getty@tty1.service\n"
                                      "stop --no-block -- stuck.service\n");
}

TEST_F(SystemctlTest, NamesNoUnitCanHaveNeverReachSystemctl)
{
    for (const wchar_t* name : {L"", L"-rf", L"--all", L"bad/name", L"a b", L"caf\u00e9"}) {
        DWORD state = 0;
        EXPECT_FALSE(table->QueryState(name, state));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_FALSE(table->RequestStop(name));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
    EXPECT_EQ(root.ReadFile("calls"), "");
}

TEST(SystemServices, AnUnknownServiceDoesNotExist)
{
    DWORD state = 0;
    EXPECT_FALSE(MakeSystemServiceTable()->QueryState(L"vantor-test-no-such-service", state));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    std::shared_ptr<ServiceTable> missingProgram = MakeSystemctlServiceTable("/nonexistent/systemctl");
    EXPECT_FALSE(missingProgram->QueryState(L"cron", state));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
