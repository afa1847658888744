// A pipe server for the transport tests: pipe_server <logins>. Answers each
// login on the client's own connection, broadcasts one event once <logins>
// clients have logged in, and ends on a BackupStop command. Writes one line
// per login to standard error.
#include "runtime/branding/branding_library.h"
#include "runtime/pipe/pipe_server_connection.h"
#include "runtime/pipe/pipe_thread.h"

#include <wx/init.h>

#include <cstdio>
#include <cstdlib>

namespace {

class ServerThread : public PipeThread {
public:
    explicit ServerThread(int loginsBeforeBroadcast) : loginsBeforeBroadcast(loginsBeforeBroadcast) {}

protected:
    void CreateConnections() override
    {
        const PipeMessageHandler handler = [this](PipeServerConnection& connection, const PipeMessageBase& message,
                                                  const PipeClientCredentials& client) {
            OnMessage(connection, message, client);
        };
        for (int i = 0; i < 2; ++i)
            (new PipeServerConnection(this, handler))->Open();
    }

private:
    void OnMessage(PipeServerConnection& connection, const PipeMessageBase& message,
                   const PipeClientCredentials& client)
    {
        if (message.kind == PipeMessageKind::Login) {
            const auto& login = static_cast<const LoginPipeMessage&>(message);
            std::fprintf(stderr, "login %s uid %u pid %u\n", static_cast<const char*>(login.userName.utf8_str()),
                         unsigned(client.userId), unsigned(client.processId));
            GetAddressedQueue().Push(connection.GetId(), std::make_unique<LoginResultPipeMessage>(0, 1000, 10, 1));
            if (++logins == loginsBeforeBroadcast)
                GetBroadcastQueue().Push(
                    std::make_unique<PipeMessage>(PipeMessageCode::SendingFile, L"C:\\data\\file.txt"));
        } else if (message.kind == PipeMessageKind::Plain &&
                   static_cast<const PipeMessage&>(message).code == PipeMessageCode::BackupStop) {
            GetLoop().Quit();
        }
    }

    const int loginsBeforeBroadcast;
    int logins = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    wxInitializer baseLibrary;
    LoadBrandingLibrary();
    InitBrandingInfo();
    if (!baseLibrary.IsOk() || !GetBrandingLibrary())
        return 3;
    auto* thread = new ServerThread(std::atoi(argv[1]));
    if (thread->Run() != wxTHREAD_NO_ERROR)
        return 4;
    thread->Wait();
    delete thread;
    return 0;
}
