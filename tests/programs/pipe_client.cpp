// A pipe client for the transport tests:
//   pipe_client [as-nobody <gid>[,<gid>...]|-] <mode> [<user>]
//   login <user>            logs in and waits for the answer
//   login-broadcast <user>  logs in and waits for the answer and one event
//   stop                    sends BackupStop and ends once it is written
// Every mode first waits for the status snapshot. "as-nobody" runs the
// client as the user nobody holding the given supplementary groups ("-":
// none). Writes "waiting for the server" once when its first open fails, a
// line per message received, and "closed" (exit code 5) when the connection
// ends before what the mode waits for has come.
#include "runtime/branding/branding_library.h"
#include "runtime/pipe/pipe_client_connection.h"
#include "runtime/pipe/pipe_thread.h"

#include <wx/init.h>
#include <wx/utils.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The kinds of message received so far, and whether the connection ended.
class Inbox {
public:
    void Add(PipeMessageKind kind)
    {
        std::lock_guard lock(mutex);
        kinds.insert(kind);
        changed.notify_all();
    }

    void Close()
    {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }

    // False when the connection ended first.
    bool WaitFor(PipeMessageKind kind)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return closed || kinds.count(kind) != 0; });
        return kinds.count(kind) != 0;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::multiset<PipeMessageKind> kinds;
    bool closed = false;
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

    void Close() override
    {
        PipeClientConnection::Close();
        inbox.Close();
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

// Becomes nobody holding groups ("-": none, else ids separated by commas).
bool BecomeNobody(const std::string& groups)
{
    std::vector<gid_t> ids;
    for (size_t start = 0; groups != "-" && start < groups.size();) {
        const size_t end = groups.find(',', start);
        ids.push_back(gid_t(std::atoi(groups.substr(start, end - start).c_str())));
        start = end == std::string::npos ? groups.size() : end + 1;
    }
    const uid_t nobody = 65534;
    return setgroups(ids.size(), ids.data()) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string nobodysGroups;
    if (arguments.size() >= 2 && arguments[0] == "as-nobody") {
        nobodysGroups = arguments[1];
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    const bool login = arguments.size() == 2 && (arguments[0] == "login" || arguments[0] == "login-broadcast");
    if (!login && !(arguments.size() == 1 && arguments[0] == "stop"))
        return 2;
    wxInitializer baseLibrary;
    LoadBrandingLibrary();
    InitBrandingInfo();
    if (!baseLibrary.IsOk() || !GetBrandingLibrary())
        return 3;
    if (!nobodysGroups.empty() && !BecomeNobody(nobodysGroups))
        return 6;

    Inbox inbox;
    auto* thread = new ClientThread(inbox);
    if (thread->Run() != wxTHREAD_NO_ERROR)
        return 4;
    // Messages given to the client before it is connected would be dropped.
    bool complete = inbox.WaitFor(PipeMessageKind::State);
    if (complete && login) {
        ByteBuffer password;
        password.AppendData("secret", 6);
        thread->GetBroadcastQueue().Push(
            std::make_unique<LoginPipeMessage>(wxString::FromUTF8(arguments[1].c_str()), password, true));
        complete = inbox.WaitFor(PipeMessageKind::LoginResult) &&
                   (arguments[0] != "login-broadcast" || inbox.WaitFor(PipeMessageKind::Plain));
    } else if (complete) {
        thread->GetBroadcastQueue().Push(std::make_unique<PipeMessage>(PipeMessageCode::BackupStop));
        // Once the pipe thread has taken it, the frame is written in the
        // same callback, before the loop can see the quit.
        while (!thread->GetBroadcastQueue().IsEmpty())
            wxMilliSleep(10);
    }
    if (!complete)
        Print("closed");
    thread->GetLoop().Quit();
    thread->Wait();
    delete thread;
    return complete ? 0 : 5;
}
