// A service of the test's own on the machine's service pipe (served by the
// test process, which runs as root, so that clients accept it): it greets
// each client with a status snapshot, answers each log-in with the result
// the test chose, and records what the clients send as short texts:
//   "plain <code>", "login <user>|<password>", "share <path>|<password>",
//   "encryption <type>|<key in hex>", "proxy <password>", "other"; and in
//   Details the same, with a plain message's values:
//   "plain <code> <value> <value64>".
// It can also send a message of its own to every client (Send).
// Clients are served one thread each until Stop.
#pragma once

#include "runtime/pipe/pipe_messages.h"
#include "platform/base/win_types.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeService {
public:
    FakeService() = default;
    ~FakeService() { Stop(); }
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // The answer to every log-in from now on (default: success, no quota,
    // the user's own key).
    void SetLoginResult(std::int32_t result, std::int64_t quota = -1, std::int64_t quotaUsed = 0,
                        std::int32_t encryptionType = 1);
    // The flags of the greeting snapshot (StatusFlag).
    void SetStatusFlags(std::uint32_t flags);

    // Listens on the service pipe of the current machine root.
    void Start();
    // Ends every connection and stops listening.
    void Stop();

    std::vector<std::string> Received();
    // The clients connected now.
    size_t ConnectedClients();
    std::vector<std::string> Details();
    // Writes message to every client connected now.
    void Send(const PipeMessageBase& message);
    // Waits up to limit until text has been received; false when it was not.
    bool WaitFor(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30));

    // The received texts that begin with prefix ("encryption ", ...), once
    // all that the utility sent before has arrived: a message sent behind
    // it is waited for.
    std::vector<std::string> ReceivedFromUtility(const std::string& prefix);

private:
    void Accept(const std::wstring& pipeName);
    void Serve(HANDLE connection);
    static std::string Describe(const PipeMessageBase& message);
    static std::string Detail(const PipeMessageBase& message);
    void Write(HANDLE connection, const std::string& frame);

    std::mutex lock;
    std::condition_variable received;
    std::vector<std::string> messages;        // guarded by lock
    std::vector<std::string> details;         // guarded by lock
    // Held while a frame is written, so that frames never interleave.
    std::mutex writeLock;
    struct LoginAnswer {
        std::int32_t result;
        std::int64_t quota;
        std::int64_t quotaUsed;
        std::int32_t encryptionType;
    };
    LoginAnswer loginResult{0, -1, 0, 1};     // guarded by lock
    std::uint32_t statusFlags = 0;            // guarded by lock
    std::vector<HANDLE> connections;          // guarded by lock
    std::vector<std::thread> servers;         // guarded by lock
    std::thread acceptor;
    std::wstring name;
    std::atomic<bool> stopping{false};
};
