// The client end of the pipe transport on a pipe thread of this process,
// against a raw server instance that says only what the test lets it.
#include "runtime/log/log.h"
#include "runtime/pipe/pipe_client_connection.h"
#include "runtime/pipe/pipe_thread.h"
#include "runtime/pipe/status_model.h"
#include "tests/runtime/machine_fixture.h"
#include "tests/runtime/raw_pipe_client.h"

#include <condition_variable>
#include <mutex>

namespace {

// Tells when its connection has closed.
class WatchedConnection : public PipeClientConnection {
public:
    WatchedConnection(PipeThread* thread, std::mutex& mutex, std::condition_variable& changed, bool& closed)
        : PipeClientConnection(thread), mutex(mutex), changed(changed), closed(closed)
    {
    }

    // The base class closes first and the flag is set after it, under the mutex, so a woken waiter
    // knows that the close has already run.
    void Close() override
    {
        PipeClientConnection::Close();
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }

private:
    // These refer to members of the ClientThread that made the connection, so that thread object
    // must outlive it.
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& closed;
};

class ClientThread : public PipeThread {
public:
    explicit ClientThread(DWORD stateTimeout) : stateTimeout(stateTimeout) {}

    // True once the connection has closed; waits at most milliseconds.
    bool WaitForClose(DWORD milliseconds)
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting, so a close that came earlier still counts, and
        // a spurious wakeup does not. On a timeout it gives false.
        return changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return closed; });
    }

protected:
    void CreateConnections() override
    {
        auto* connection = new WatchedConnection(this, mutex, changed, closed);
        // Set before Open, so that the wait for the status already runs with the test's own
        // timeout.
        connection->SetStateTimeout(stateTimeout);
        connection->Open();
    }

private:
    const DWORD stateTimeout;
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
};

class PipeClientConnectionTest : public MachineTest {
protected:
    void SetUp() override
    {
        MachineTest::SetUp();
        InstallFolders();
        ASSERT_TRUE(OpenLogFile());
        // The instance exists before the client thread starts, so the client finds a pipe to open.
        instance = CreateNamedPipeW(GetServicePipeName().wc_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                    PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        ASSERT_NE(instance, INVALID_HANDLE_VALUE);
    }

    void TearDown() override
    {
        // Stays null when the test ended before StartClient. Otherwise the loop must have quit and
        // the thread ended before the object can be deleted.
        if (client) {
            client->GetLoop().Quit();
            client->Wait();
            delete client;
        }
        CloseHandle(instance);
        CloseLogFile();
        MachineTest::TearDown();
    }

    void StartClient(DWORD stateTimeout)
    {
        client = new ClientThread(stateTimeout);
        ASSERT_EQ(client->Run(), wxTHREAD_NO_ERROR);
        // The client may open the pipe before this call. ConnectNamedPipe then fails with
        // ERROR_PIPE_CONNECTED, which is a connection as well.
        ASSERT_TRUE(ConnectNamedPipe(instance, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    }

    HANDLE instance = INVALID_HANDLE_VALUE;
    ClientThread* client = nullptr;
};

TEST_F(PipeClientConnectionTest, AServiceThatSendsNoStatusEndsTheWaitWithAnError)
{
    StartClient(300);
    // The close is due after 300 ms; the minute is only an upper bound for a slow machine.
    EXPECT_TRUE(client->WaitForClose(60000));
    EXPECT_NE(root.ReadFile("var/lib/vantor/vantor.log").find("Error: The service sent no status."),
              std::string::npos);
}

TEST_F(PipeClientConnectionTest, TheSnapshotEndsTheWait)
{
    StartClient(1000);
    WriteBytes(instance, FrameBytes(*StatusModel().CreateStateMessage()));
    // Waits well past the timeout of 1000 ms: a timer that the snapshot had not stopped would have
    // closed the connection by then.
    EXPECT_FALSE(client->WaitForClose(2500));
}

} // namespace
