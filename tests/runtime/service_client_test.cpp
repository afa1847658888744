// The test pipe client of the service (tests/support/service_client.h): a
// read that nothing answers gives up at its limit instead of hanging.
#include "runtime/pipe/status_model.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/runtime/raw_pipe_client.h"
#include "tests/support/service_client.h"

#include <chrono>

namespace {

class ServiceClientTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        instance = CreateNamedPipeW(GetServicePipeName().wc_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                    PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        ASSERT_NE(instance, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        CloseHandle(instance);
        MachineTest::TearDown();
    }

    HANDLE instance = INVALID_HANDLE_VALUE;
};

TEST_F(ServiceClientTest, AReadThatNothingAnswersEndsAtTheLimit)
{
    const std::unique_ptr<ServiceClient> client = ServiceClient::Open(300);
    ASSERT_TRUE(client);
    ASSERT_TRUE(ConnectNamedPipe(instance, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    WriteBytes(instance, FrameBytes(*StatusModel().CreateStateMessage()));
    EXPECT_TRUE(client->Read());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->Read());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    // Half a frame may have gone with the cancelled read: nothing after it is read.
    WriteBytes(instance, FrameBytes(*StatusModel().CreateStateMessage()));
    EXPECT_FALSE(client->Read());
}

} // namespace
