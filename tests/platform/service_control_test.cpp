/*
 * Exercises the service control calls against a fake service table held in memory, so no real
 * service is stopped or started. The fixture puts the fake in place and opens a manager handle;
 * the tests open service handles from it with chosen rights, make calls, and compare the return
 * values, the last error and the stops and starts the fake recorded. One test without the fixture
 * asks the system's own table about a name that does not exist.
 */
#include "platform/base/last_error.h"
#include "platform/services/service_control.h"
#include "platform/services/service_table.h"
#include "tests/support/fake_service_table.h"

#include <gtest/gtest.h>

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

    // Must stay declared before scope: members are initialised in declaration order, and scope is
    // built from this pointer. The destructor's body closes the manager before either of them is
    // destroyed.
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
    // Stopping again is an error of its own, since the service is no longer active; starting twice
    // is refused in the same way below.
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);
    ASSERT_TRUE(StartServiceW(service, 0, nullptr));
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_TRUE(CloseServiceHandle(service));
    // Two stops and two starts were asked for, yet one of each is recorded: the refused calls left
    // no trace in the table.
    EXPECT_EQ(table->Stops(), std::vector<std::wstring>{L"Running"});
    EXPECT_EQ(table->Starts(), std::vector<std::wstring>{L"Running"});
}

TEST_F(ServiceControlTest, RefusesWhatTheHandleMayNotDo)
{
    EXPECT_EQ(OpenServiceW(manager, L"Missing", SERVICE_STOP), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(OpenSCManagerW(L"\\\\other", nullptr, SC_MANAGER_CONNECT), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // The rights are fixed when the handle is opened. This one may only query, so both stop and
    // start are refused although the service exists.
    SC_HANDLE queryOnly = OpenServiceW(manager, L"Running", SERVICE_QUERY_STATUS);
    ASSERT_NE(queryOnly, nullptr);
    SERVICE_STATUS status{};
    EXPECT_FALSE(ControlService(queryOnly, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(StartServiceW(queryOnly, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(CloseServiceHandle(queryOnly));

    SC_HANDLE stopped = OpenServiceW(manager, L"Stopped", SERVICE_START);
    // The handle has the start right and the service is stopped, so the argument is what causes
    // the refusal.
    const wchar_t* arguments[] = {L"-x"};
    EXPECT_FALSE(StartServiceW(stopped, 1, arguments));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(CloseServiceHandle(stopped));
    EXPECT_TRUE(table->Stops().empty());
    EXPECT_FALSE(CloseServiceHandle(nullptr));
}

TEST(SystemServices, AnUnknownServiceDoesNotExist)
{
    DWORD state = 0;
    // This asks the table of the real system, so the name has to be one that no machine has.
    EXPECT_FALSE(MakeSystemServiceTable()->QueryState(L"vantor-test-no-such-service", state));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
}

} // namespace
