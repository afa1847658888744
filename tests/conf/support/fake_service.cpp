/*
 * Plays the service's side of the pipe with one acceptor thread and one serving thread for each
 * accepted connection. Accept creates the pipe instances and hands each connected one to Serve,
 * which greets the client and then reads until the connection ends, recording a text for each
 * message and answering log-ins. Tests read copies of those records, or wait on the condition
 * variable that Serve signals. One mutex guards the records, the chosen answers and the connection
 * lists; a second covers the pipe writes, which are made without holding the first.
 */
#include "tests/conf/support/fake_service.h"

#include "conf/app/tavro_configuration.h"
#include "platform/base/last_error.h"
#include "platform/files/files.h"
#include "platform/pipes/named_pipe.h"
#include "runtime/pipe/pipe_name.h"
#include "runtime/text/hex.h"
#include "tests/runtime/raw_pipe_client.h"

#include <algorithm>

void FakeService::SetLoginResult(std::int32_t result, std::int64_t quota, std::int64_t quotaUsed,
                                 std::int32_t encryptionType)
{
    std::lock_guard guard(lock);
    loginResult = {result, quota, quotaUsed, encryptionType};
}

void FakeService::SetStatusFlags(std::uint32_t flags)
{
    std::lock_guard guard(lock);
    statusFlags = flags;
}

void FakeService::Start()
{
    // Cleared before the acceptor thread exists, or a service started again after Stop would leave
    // Accept's loop at once.
    stopping = false;
    name = GetServicePipeName().ToStdWstring();
    acceptor = std::thread(&FakeService::Accept, this, name);
}

void FakeService::Stop()
{
    // Makes a second Stop, or one without a Start, do nothing; the destructor relies on this after
    // an explicit Stop.
    if (!acceptor.joinable())
        return;
    // Set before the waker connects, so that the acceptor, once woken, sees it and closes that
    // instance instead of serving it.
    stopping = true;
    // The acceptor waits for a client: one that comes and goes wakes it.
    const HANDLE waker =
        CreatePipeFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    acceptor.join();
    if (waker != INVALID_HANDLE_VALUE)
        CloseHandle(waker);
    std::vector<HANDLE> open;
    std::vector<std::thread> serving;
    {
        // The lists are taken out under the lock but the threads are joined without it, because
        // Serve needs the lock to finish recording a message.
        std::lock_guard guard(lock);
        open.swap(connections);
        serving.swap(servers);
    }
    // Disconnecting ends the reads that the serving threads block in; the handles are closed only
    // after the joins, so that no thread uses a closed one.
    for (HANDLE connection : open)
        DisconnectNamedPipe(connection);
    for (std::thread& server : serving)
        server.join();
    for (HANDLE connection : open)
        CloseHandle(connection);
}

void FakeService::Accept(const std::wstring& pipeName)
{
    while (!stopping) {
        const HANDLE connection = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                                                   PIPE_UNLIMITED_INSTANCES, 0, 0, 0, nullptr);
        if (connection == INVALID_HANDLE_VALUE)
            return;
        // A client may connect between the creation of the pipe and this call; ConnectNamedPipe
        // then fails with ERROR_PIPE_CONNECTED, which counts as connected.
        if ((!ConnectNamedPipe(connection, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) || stopping) {
            CloseHandle(connection);
            return;
        }
        std::lock_guard guard(lock);
        connections.push_back(connection);
        servers.emplace_back(&FakeService::Serve, this, connection);
    }
}

void FakeService::Serve(HANDLE connection)
{
    StatePipeMessage greeting({L"", L"", L""}, std::vector<std::int64_t>(9, 0), 0);
    {
        std::lock_guard guard(lock);
        greeting.flags = statusFlags;
    }
    Write(connection, FrameBytes(greeting));
    while (const std::unique_ptr<PipeMessageBase> message = ReadMessage(connection)) {
        std::string answer;
        {
            // The record is made before the answer goes out, so a client that has its log-in
            // result is already found in Received.
            std::lock_guard guard(lock);
            messages.push_back(Describe(*message));
            details.push_back(Detail(*message));
            if (message->kind == PipeMessageKind::Login)
                answer = FrameBytes(LoginResultPipeMessage(loginResult.result, loginResult.quota,
                                                           loginResult.quotaUsed, loginResult.encryptionType));
        }
        received.notify_all();
        if (!answer.empty())
            Write(connection, answer);
    }
}

void FakeService::Write(HANDLE connection, const std::string& frame)
{
    std::lock_guard guard(writeLock);
    WriteBytes(connection, frame);
}

void FakeService::Send(const PipeMessageBase& message)
{
    std::vector<HANDLE> open;
    {
        std::lock_guard guard(lock);
        // Copied so that a slow write to one client does not keep the serving threads from
        // recording.
        open = connections;
    }
    for (HANDLE connection : open)
        Write(connection, FrameBytes(message));
}

std::vector<std::string> FakeService::Details()
{
    std::lock_guard guard(lock);
    return details;
}

size_t FakeService::ConnectedClients()
{
    std::lock_guard guard(lock);
    return connections.size();
}

std::vector<std::string> FakeService::Received()
{
    std::lock_guard guard(lock);
    return messages;
}

bool FakeService::WaitFor(const std::string& text, std::chrono::milliseconds limit)
{
    std::unique_lock guard(lock);
    return received.wait_for(guard, limit,
                             [&] { return std::find(messages.begin(), messages.end(), text) != messages.end(); });
}

std::vector<std::string> FakeService::ReceivedFromUtility(const std::string& prefix)
{
    const std::string marker = "plain " + std::to_string(int(PipeMessageCode::NetworkState));
    const auto markers = [&] {
        const std::vector<std::string> texts = Received();
        return std::count(texts.begin(), texts.end(), marker);
    };
    // Counted before the marker is sent: with two markers received earlier, the wait below ends at
    // the third. Received takes the lock itself, so this must also come before the lock is taken
    // here.
    const auto expected = markers() + 1;
    std::vector<std::string> found;
    if (!GetConfigurationApp().SendPipeMessage(std::make_unique<PipeMessage>(PipeMessageCode::NetworkState)))
        return found;
    std::unique_lock guard(lock);
    received.wait_for(guard, std::chrono::seconds(30), [&] {
        return std::count(messages.begin(), messages.end(), marker) == expected;
    });
    // The whole history is searched, so texts returned by an earlier call come back again.
    for (const std::string& text : messages) {
        if (text.rfind(prefix, 0) == 0)
            found.push_back(text);
    }
    return found;
}

std::string FakeService::Detail(const PipeMessageBase& message)
{
    // Only a plain message has the two values, which makes the cast below valid; code 5 with
    // values 7 and 9 gives "plain 5 7 9".
    if (message.kind != PipeMessageKind::Plain)
        return Describe(message);
    const auto& plain = static_cast<const PipeMessage&>(message);
    return Describe(message) + " " + std::to_string(plain.value) + " " + std::to_string(plain.value64);
}

std::string FakeService::Describe(const PipeMessageBase& message)
{
    switch (message.kind) {
    case PipeMessageKind::Plain:
        return "plain " + std::to_string(int(static_cast<const PipeMessage&>(message).code));
    case PipeMessageKind::Login: {
        const auto& login = static_cast<const LoginPipeMessage&>(message);
        return "login " + login.userName.utf8_string() + "|" +
               std::string(static_cast<const char*>(login.password.GetData()), login.password.GetDataLen());
    }
    case PipeMessageKind::Encryption: {
        const auto& encryption = static_cast<const EncryptionPipeMessage&>(message);
        return "encryption " + std::to_string(encryption.encryptionType) + "|" +
               EncodeHex(encryption.userKey.GetDataLen(), encryption.userKey.GetData()).utf8_string();
    }
    case PipeMessageKind::SetProxyAuthInfo:
        return "proxy " + static_cast<const SetProxyAuthInfoPipeMessage&>(message).password.utf8_string();
    case PipeMessageKind::SetNetworkSharePassword: {
        const auto& share = static_cast<const SetNetworkSharePasswordPipeMessage&>(message);
        return "share " + share.share.utf8_string() + "|" + share.password.utf8_string();
    }
    default:
        return "other";
    }
}
