// A pipe server for the transport tests: pipe_server <logins> [<descriptors>].
// Answers each login on the client's own connection, broadcasts one event
// once <logins> clients have logged in (0: never), and ends on a BackupStop
// command. Writes one line per login to standard error, with the client's
// account as the socket reported it and whether it is an administrator, and
// the transport's log lines.
//
// With <descriptors> the process may hold that many descriptors at most, and
// a BackupStart command whose text is "take-descriptors" takes every free
// one (writing "took descriptors"), "free-descriptors" gives them back: the
// tests run the server out of descriptors at a moment of their choosing.
#include "runtime/branding/branding_library.h"
#include "runtime/pipe/pipe_server_connection.h"
#include "runtime/pipe/pipe_thread.h"

#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

class ServerThread : public PipeThread {
public:
    explicit ServerThread(int loginsBeforeBroadcast) : loginsBeforeBroadcast(loginsBeforeBroadcast) {}

protected:
    void CreateConnections() override
    {
        const auto server = std::make_shared<PipeServer>(
            [this](PipeServerConnection& connection, const PipeMessageBase& message,
                   const PipeClientCredentials& client) { OnMessage(connection, message, client); });
        for (int i = 0; i < 2; ++i)
            (new PipeServerConnection(this, server))->Open();
    }

private:
    void OnMessage(PipeServerConnection& connection, const PipeMessageBase& message,
                   const PipeClientCredentials& client)
    {
        if (message.kind == PipeMessageKind::Login) {
            const auto& login = static_cast<const LoginPipeMessage&>(message);
            std::fprintf(stderr, "login %s uid %u pid %u admin %d\n",
                         static_cast<const char*>(login.userName.utf8_str()), unsigned(client.userId),
                         unsigned(client.processId), connection.IsClientAdministrator() ? 1 : 0);
            GetAddressedQueue().Push(connection.GetId(), std::make_unique<LoginResultPipeMessage>(0, 1000, 10, 1));
            if (++logins == loginsBeforeBroadcast)
                GetBroadcastQueue().Push(
                    std::make_unique<PipeMessage>(PipeMessageCode::SendingFile, L"C:\\data\\file.txt"));
            return;
        }
        if (message.kind != PipeMessageKind::Plain)
            return;
        const auto& command = static_cast<const PipeMessage&>(message);
        if (command.code == PipeMessageCode::BackupStop) {
            GetLoop().Quit();
        } else if (command.code == PipeMessageCode::BackupStart && command.text == L"take-descriptors") {
            for (int taken; (taken = dup(STDERR_FILENO)) >= 0;)
                descriptors.push_back(taken);
            std::fprintf(stderr, "took descriptors\n");
        } else if (command.code == PipeMessageCode::BackupStart && command.text == L"free-descriptors") {
            for (int taken : descriptors)
                close(taken);
            descriptors.clear();
        }
    }

    const int loginsBeforeBroadcast;
    int logins = 0;
    std::vector<int> descriptors;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3)
        return 2;
    if (argc == 3) {
        const rlim_t descriptors = rlim_t(std::atoi(argv[2]));
        const rlimit limit{descriptors, descriptors};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 5;
    }
    wxInitializer baseLibrary;
    LoadBrandingLibrary();
    InitBrandingInfo();
    if (!baseLibrary.IsOk() || !GetBrandingLibrary())
        return 3;
    // The transport's log lines go to standard error; a worker thread would
    // find no target of its own.
    delete wxLog::SetActiveTarget(new wxLogStderr);
    auto* thread = new ServerThread(std::atoi(argv[1]));
    if (thread->Run() != wxTHREAD_NO_ERROR)
        return 4;
    thread->Wait();
    delete thread;
    return 0;
}
