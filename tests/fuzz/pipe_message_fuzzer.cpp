// libFuzzer target for the pipe transport. The input is two control bytes
// and then a byte stream as a client would send it.
// - The parsers: the stream is read as frames the way a connection reads
//   them (header, length check, body, factory), and every message must come
//   through a clone and a serialise-parse-serialise round trip unchanged.
// - The connection state machine: the stream goes to a real server
//   connection over the service pipe, written in pieces of the size the
//   first control byte gives and ended (the client's half of the pipe
//   closed) after the part of it the second one gives. The server's handler
//   must receive exactly the messages that the frame reading above finds in
//   what was sent, in order, and the server must end the connection.
// A base-library assertion counts as a crash.
#include "runtime/log/log.h"
#include "runtime/pipe/pipe_client_administrator.h"
#include "runtime/pipe/pipe_messages.h"
#include "runtime/pipe/pipe_name.h"
#include "runtime/pipe/pipe_server_connection.h"
#include "runtime/pipe/pipe_thread.h"

#include "platform/drives/drive_map.h"

#include <wx/init.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The transport's sources log through these, name the pipe with this and ask
// this about administrators; the fuzzer has no log file, branding module or
// settings.
bool IsLogLevelInForce(wxLogLevel) { return true; }
void WriteLogMessage(wxLogLevel, const wxString&) {}
wxString AppendSystemError(const wxString& text, DWORD) { return text; }
wxString GetServicePipeName() { return L"\\\\.\\pipe\\fuzz"; }
bool IsPipeClientAdministrator(const PipeClientCredentials&) { return false; }

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

std::string Bytes(const ByteBuffer& buffer)
{
    return std::string(static_cast<const char*>(buffer.GetData()), buffer.GetDataLen());
}

// The frame a message serialises to; empty when it cannot be sent.
std::string FrameOf(const PipeMessageBase& message)
{
    ByteBuffer frame;
    return message.Serialize(frame) ? Bytes(frame) : std::string();
}

void CheckRoundTrip(const PipeMessageBase& message)
{
    const std::string frame = FrameOf(message);
    // A parsed body may grow by its optional parts beyond the limit.
    if (frame.empty())
        return;
    Require(frame.size() >= PipeFrameHeaderSize);
    Require(FrameOf(*message.Clone()) == frame);

    const PipeFrameHeader header = ReadPipeFrameHeader(frame.data());
    Require(header.bodyLength == frame.size() - PipeFrameHeaderSize);
    ByteBuffer body;
    body.AppendData(frame.data() + PipeFrameHeaderSize, header.bodyLength);
    const auto parsed = CreatePipeMessage(header.wireTypeId, body);
    Require(parsed != nullptr);
    Require(parsed->kind == message.kind);
    Require(FrameOf(*parsed) == frame);
}

// The frames of the messages a connection reads from stream, in order; it
// stops at a body that is too long or incomplete.
std::vector<std::string> ReadFrames(const std::uint8_t* data, size_t size)
{
    std::vector<std::string> frames;
    while (size >= PipeFrameHeaderSize) {
        const PipeFrameHeader header = ReadPipeFrameHeader(data);
        data += PipeFrameHeaderSize;
        size -= PipeFrameHeaderSize;
        if (!IsPipeMessageBodyLengthAllowed(header.bodyLength) || header.bodyLength > size)
            break;
        ByteBuffer body;
        if (header.bodyLength > 0)
            body.AppendData(data, header.bodyLength);
        data += header.bodyLength;
        size -= header.bodyLength;
        if (const auto message = CreatePipeMessage(header.wireTypeId, body)) {
            CheckRoundTrip(*message);
            frames.push_back(FrameOf(*message));
        }
    }
    return frames;
}

// The service's pipe server, in a machine root of its own; it keeps the
// frames of what its handler receives. Its loop runs on a plain thread that
// the fuzzer ends before the process does.
class Server : public PipeThread {
public:
    void RunLoop() { Work(); }

    std::vector<std::string> TakeReceived()
    {
        std::lock_guard lock(mutex);
        return std::move(received);
    }

protected:
    void CreateConnections() override
    {
        // A frame timeout that never passes here, so that frames are read
        // as they are with one: first byte, rest of the header, body.
        const auto server = std::make_shared<PipeServer>(
            [this](PipeServerConnection&, const PipeMessageBase& message, const PipeClientCredentials&) {
                std::lock_guard lock(mutex);
                received.push_back(FrameOf(message));
            },
            PipeServerLimits{16, 64, 600000});
        for (int i = 0; i < 2; ++i)
            (new PipeServerConnection(this, server))->Open();
    }

private:
    std::mutex mutex;
    std::vector<std::string> received;
};

struct Machine {
    std::string root;
    std::string socketPath;
    Server server;
    std::thread loop;
};

Machine& TheMachine()
{
    static Machine* machine = [] {
        // The pipe thread's object is a base-library thread, which needs the
        // library's thread support.
        static wxInitializer baseLibrary;
        auto* made = new Machine;
        std::string pattern = (std::filesystem::temp_directory_path() / "pipe-fuzzer-XXXXXX").string();
        Require(mkdtemp(pattern.data()) != nullptr);
        made->root = pattern;
        made->socketPath = made->root + "/run/fuzz";
        setenv("VANTOR_ROOT", made->root.c_str(), 1);
        ReloadDriveMap();
        made->loop = std::thread([made] { made->server.RunLoop(); });
        std::atexit([] {
            Machine& ending = TheMachine();
            ending.server.GetLoop().Quit();
            ending.loop.join();
            std::error_code ignored;
            std::filesystem::remove_all(ending.root, ignored);
        });
        return made;
    }();
    return *machine;
}

int ConnectClient(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    for (;;) {
        const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        Require(client >= 0);
        if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return client;
        // The server thread makes its socket in its own time.
        close(client);
        usleep(1000);
    }
}

// Sends the first sendable bytes of data in pieces, ends the client's half,
// reads until the server ends the connection, and returns how many bytes
// the server took before it ended it. libFuzzer's timeout alarm has no
// SA_RESTART and interrupts these calls, which are then made again.
size_t Converse(const std::uint8_t* data, size_t sendable, size_t pieceSize)
{
    const int client = ConnectClient(TheMachine().socketPath);
    size_t sent = 0;
    while (sent < sendable) {
        const size_t piece = std::min(pieceSize, sendable - sent);
        const ssize_t taken = send(client, data + sent, piece, MSG_NOSIGNAL);
        if (taken < 0 && errno == EINTR)
            continue;
        // A server that refused a frame has closed the connection.
        if (taken <= 0)
            break;
        sent += size_t(taken);
    }
    shutdown(client, SHUT_WR);
    // Closing before the server's end would leave frames it has yet to
    // handle for the next input to find.
    char buffer[4096];
    for (;;) {
        const ssize_t got = recv(client, buffer, sizeof buffer, 0);
        if (got == 0 || (got < 0 && errno != EINTR))
            break;
    }
    close(client);
    return sent;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A library assertion is a finding, not a line on standard error.
    wxSetAssertHandler([](const wxString&, int, const wxString&, const wxString&, const wxString&) { std::abort(); });
    TheMachine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, size_t size)
{
    if (size < 2)
        return 0;
    const size_t pieceSize = size_t(input[0]) + 1;
    const std::uint8_t cut = input[1];
    const std::uint8_t* stream = input + 2;
    const size_t length = size - 2;

    ReadFrames(stream, length);

    // Half the inputs are sent whole, the others only in part.
    const size_t sendable = cut < 128 ? length : length * (cut - 128) / 127;
    const size_t sent = Converse(stream, sendable, pieceSize);
    Require(TheMachine().server.TakeReceived() == ReadFrames(stream, sent));
    return 0;
}
