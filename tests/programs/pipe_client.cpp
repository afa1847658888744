// A pipe client for the transport tests: pipe_client <mode> [<user>].
//   login <user>            logs in and waits for the answer
//   login-broadcast <user>  logs in and waits for the answer and one event
//   stop                    sends BackupStop and ends once it is written
// Every mode first waits for the status snapshot. Writes "waiting for the
// server" once when its first open fails, and a line per message received.
#include "runtime/branding/branding_library.h"
#include "runtime/pipe/pipe_client_connection.h"
#include "runtime/pipe/pipe_thread.h"

#include <wx/init.h>
#include <wx/utils.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

namespace {

// The kinds of message received so far.
class Inbox {
public:
    void Add(PipeMessageKind kind)
    {
        std::lock_guard lock(mutex);
        kinds.insert(kind);
        changed.notify_all();
    }

    void WaitFor(PipeMessageKind kind)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return kinds.count(kind) != 0; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::multiset<PipeMessageKind> kinds;
};

void Print(const wxString& line)
{
    std::fprintf(stderr, "%s\n", static_cast<const char*>(line.utf8_str()));
}

class ClientConnection : public PipeClientConnection {
public:
    ClientConnection(PipeThread* thread, Inbox& inbox) : PipeClientConnection(thread), inbox(inbox) {}

    void Open() override
    {
        PipeClientConnection::Open();
        if (GetIOObject().GetHandle() == INVALID_HANDLE_VALUE && !announcedWait) {
            announcedWait = true;
            Print("waiting for the server");
        }
    }

    void OnMessage(const PipeMessageBase& message) override
    {
        switch (message.kind) {
        case PipeMessageKind::State: {
            const auto& state = static_cast<const StatePipeMessage&>(message);
            Print("received state sending=" + state.strings.at(1));
            break;
        }
        case PipeMessageKind::LoginResult: {
            const auto& result = static_cast<const LoginResultPipeMessage&>(message);
            Print(wxString::Format("received login-result %d %lld %lld %d", result.result,
                                   static_cast<long long>(result.quota), static_cast<long long>(result.quotaUsed),
                                   result.encryptionType));
            break;
        }
        case PipeMessageKind::Plain: {
            const auto& event = static_cast<const PipeMessage&>(message);
            Print(wxString::Format("received event %d ", static_cast<int>(event.code)) + event.text);
            break;
        }
        default:
            Print(wxString::Format("received kind %d", static_cast<int>(message.kind)));
            break;
        }
        inbox.Add(message.kind);
    }

private:
    Inbox& inbox;
    bool announcedWait = false;
};

class ClientThread : public PipeThread {
public:
    explicit ClientThread(Inbox& inbox) : inbox(inbox) {}

protected:
    void CreateConnections() override { (new ClientConnection(this, inbox))->Open(); }

private:
    Inbox& inbox;
};

} // namespace

int main(int argc, char** argv)
{
    const bool login = argc == 3 && (std::strcmp(argv[1], "login") == 0 || std::strcmp(argv[1], "login-broadcast") == 0);
    if (!login && !(argc == 2 && std::strcmp(argv[1], "stop") == 0))
        return 2;
    wxInitializer baseLibrary;
    LoadBrandingLibrary();
    InitBrandingInfo();
    if (!baseLibrary.IsOk() || !GetBrandingLibrary())
        return 3;

    Inbox inbox;
    auto* thread = new ClientThread(inbox);
    if (thread->Run() != wxTHREAD_NO_ERROR)
        return 4;
    // Messages given to the client before it is connected would be dropped.
    inbox.WaitFor(PipeMessageKind::State);
    if (login) {
        ByteBuffer password;
        password.AppendData("secret", 6);
        thread->GetBroadcastQueue().Push(
            std::make_unique<LoginPipeMessage>(wxString::FromUTF8(argv[2]), password, true));
        inbox.WaitFor(PipeMessageKind::LoginResult);
        if (std::strcmp(argv[1], "login-broadcast") == 0)
            inbox.WaitFor(PipeMessageKind::Plain);
    } else {
        thread->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::BackupStop));
        // Once the pipe thread has taken it, the frame is written in the
        // same callback, before the loop can see the quit.
        while (!thread->GetBroadcastQueue().IsEmpty())
            wxMilliSleep(10);
    }
    thread->GetLoop().Quit();
    thread->Wait();
    delete thread;
    return 0;
}
