/*
 * Lets program instances reach each other over a Unix socket in the user's runtime folder. A
 * listener binds the path, and Serve works off waiting connections, checks each peer's user and
 * hands the request to the handler. A request is one kind byte and its data: T for text, E to list
 * windows, S and P for a window message. Clients either send text to a known path or have the path
 * derived from another process's environment, name and user. Both sides must therefore build the
 * name alike.
 */
#include "platform/desktop/instance_socket.h"

#include "platform/base/last_error.h"
#include "platform/desktop/socket_wire.h"
#include "platform/drives/name_encoding.h"
#include "platform/process/process_snapshot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr DWORD StallMilliseconds = 1000;
// What follows the kind byte of S and P: window at offset 0, message at 4, wParam at 8 and lParam
// at 16, 24 bytes in all.
constexpr size_t MessageRequestSize = 4 + 4 + 8 + 8;

bool FailWith(DWORD error)
{
    SetLastError(error);
    return false;
}

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminator in sun_path, so one as long as the array is refused
    // rather than cut, which would name another socket.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return FailWith(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerOf(int connection, ucred& peer)
{
    socklen_t size = sizeof peer;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
}

// Up to limit bytes until the peer's end; none when more come or it stalls.
std::optional<std::string> ReadToEnd(int connection, size_t limit)
{
    std::string text;
    char buffer[512];
    for (;;) {
        if (!WaitReadable(connection, StallMilliseconds))
            return std::nullopt;
        const ssize_t count = read(connection, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return text;
        // Tested before appending, so the text never grows past limit; a text of exactly limit
        // bytes passes.
        if (text.size() + size_t(count) > limit)
            return std::nullopt;
        text.append(buffer, size_t(count));
    }
}

// One request of a peer already accepted as of the right user.
void ServeRequest(int connection, InstanceRequestHandler& handler)
{
    char kind = 0;
    if (!ReceiveExactly(connection, &kind, 1, StallMilliseconds))
        return;
    if (kind == 'T') {
        if (const std::optional<std::string> text = ReadToEnd(connection, InstanceTextLimit))
            handler.OnText(*text);
        return;
    }
    std::string answer;
    if (kind == 'E') {
        std::vector<std::uint32_t> windows = handler.OnEnumerateWindows();
        // Trimmed before the count is written, so the count matches the ids that follow.
        if (windows.size() > InstanceWindowLimit)
            windows.resize(InstanceWindowLimit);
        AppendLittleEndian(answer, std::uint32_t(windows.size()));
        for (std::uint32_t window : windows)
            AppendLittleEndian(answer, window);
        SendAll(connection, answer.data(), answer.size());
        return;
    }
    unsigned char request[MessageRequestSize];
    // An unknown kind or a short request ends without an answer; the peer just sees the connection
    // close.
    if ((kind != 'S' && kind != 'P') || !ReceiveExactly(connection, request, sizeof request, StallMilliseconds))
        return;
    const auto window = ReadLittleEndian<std::uint32_t>(request);
    const auto message = ReadLittleEndian<std::uint32_t>(request + 4);
    const auto wParam = ReadLittleEndian<std::uint64_t>(request + 8);
    const auto lParam = ReadLittleEndian<std::int64_t>(request + 16);
    if (kind == 'P') {
        // A posted message is not waited for: the sender goes on at once.
        AppendLittleEndian(answer, std::int64_t(0));
        SendAll(connection, answer.data(), answer.size());
        handler.OnWindowMessage(window, message, wParam, lParam);
        return;
    }
    // For S the answer is the handler's result, so the sender waits as long as the handler runs.
    AppendLittleEndian(answer, handler.OnWindowMessage(window, message, wParam, lParam));
    SendAll(connection, answer.data(), answer.size());
}

int ConnectTo(const std::string& path, DWORD timeoutMilliseconds)
{
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return -1;
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0) {
        FailWithErrno();
        return -1;
    }
    // Bounds connect (a full backlog) and every write.
    const timeval timeout{time_t(timeoutMilliseconds / 1000), suseconds_t(timeoutMilliseconds % 1000 * 1000)};
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // Kept aside because close may overwrite errno. A missing socket file and one nobody
        // listens on both count as no instance found.
        const int error = errno;
        close(connection);
        SetLastError(error == ENOENT || error == ECONNREFUSED ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(error));
        return -1;
    }
    return connection;
}

bool IsSafeNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

} // namespace

bool IsRuntimeFolderOf(const std::string& folder, DWORD userId)
{
    if (folder.empty() || folder[0] != '/')
        return FailWith(ERROR_PATH_NOT_FOUND);
    // lstat does not follow a link in the last component, so a link to a folder is refused as no
    // directory. Mode 0700 passes; 0750 fails because the group has access.
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0)
        return FailWith(ERROR_PATH_NOT_FOUND);
    if (!S_ISDIR(info.st_mode) || info.st_uid != userId || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return FailWith(ERROR_ACCESS_DENIED);
    return true;
}

std::string GetUserRuntimeFolder()
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (!folder || !IsRuntimeFolderOf(folder, geteuid()))
        return std::string();
    return folder;
}

std::string GetDesktopName()
{
    // ConnectToProcessInstance looks up the same variables in the same order; changing one alone
    // makes the two sides compute different socket names.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return std::string();
}

std::string MakeInstanceName(const std::string& programName, const std::string& desktop)
{
    std::string name = programName + "-" + desktop;
    // Replacing other characters, the slash among them, keeps the name a single path component:
    // program "viewer" on desktop ":0" gives "viewer-_0".
    for (char& c : name) {
        if (!IsSafeNameCharacter(c))
            c = '_';
    }
    return name;
}

bool InstanceListener::Listen(const std::string& path)
{
    Close();
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return false;
    // A socket file left by an earlier run would make bind fail, so it is removed; any other kind
    // of file stays and bind reports it. Whether an instance still listens there is not tested, so
    // the caller has to settle that beforehand.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        unlink(path.c_str());
    // Non-blocking, so that accept4 fails once no connection waits and Serve returns instead of
    // hanging. Accepted connections do not inherit this on Linux.
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening < 0)
        return FailWithErrno();
    if (bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, 8) != 0) {
        const int error = errno;
        close(listening);
        return FailWith(ErrorFromErrno(error));
    }
    // Set only after success, so Close never unlinks a path this listener did not bind.
    descriptor = listening;
    socketPath = path;
    return true;
}

void InstanceListener::Serve(InstanceRequestHandler& handler)
{
    // The descriptor is read anew on each round, so a handler that closes the listener during a
    // request ends the loop.
    while (descriptor >= 0) {
        const int connection = accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        ucred peer{};
        // Unknown credentials become a user id no account has, so the request is refused unless
        // the check can be made. Root is accepted besides the user.
        if (!PeerOf(connection, peer))
            peer.uid = uid_t(-1);
        if (peer.uid == geteuid() || peer.uid == 0)
            ServeRequest(connection, handler);
        else
            handler.OnRefused(DWORD(peer.pid), DWORD(peer.uid));
        close(connection);
    }
}

void InstanceListener::Close()
{
    if (descriptor < 0)
        return;
    // Does nothing on a closed listener, as the descriptor is then -1, so repeated calls cannot
    // unlink a path bound later by someone else.
    close(descriptor);
    descriptor = -1;
    unlink(socketPath.c_str());
    socketPath.clear();
}

bool SendToInstance(const std::string& path, const std::string& text)
{
    const int connection = ConnectTo(path, StallMilliseconds);
    if (connection < 0)
        return false;
    const std::string request = "T" + text;
    const bool sent = SendAll(connection, request.data(), request.size());
    // Closing marks the end of the text, which the receiver waits for. True means the bytes were
    // sent, not that the receiver took them: it drops a text over its limit.
    close(connection);
    return sent;
}

int ConnectToProcessInstance(DWORD processId, DWORD timeoutMilliseconds)
{
    DWORD userId = 0;
    std::string folder;
    std::string display;
    // Failures other than a denied access are reported as ERROR_FILE_NOT_FOUND, so callers tell
    // only "not permitted" from "no instance".
    if (!GetProcessUserId(processId, userId) || !GetProcessEnvironmentVariable(processId, "XDG_RUNTIME_DIR", folder)) {
        if (GetLastError() != ERROR_ACCESS_DENIED)
            SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    if (!IsRuntimeFolderOf(folder, userId)) {
        if (GetLastError() != ERROR_ACCESS_DENIED)
            SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    if (!GetProcessEnvironmentVariable(processId, "DISPLAY", display) || display.empty())
        GetProcessEnvironmentVariable(processId, "WAYLAND_DISPLAY", display);
    const std::string name = ToUtf8(GetProcessName(processId));
    if (name.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return -1;
    }
    const int connection = ConnectTo(folder + "/" + MakeInstanceName(name, display), timeoutMilliseconds);
    if (connection < 0)
        return -1;
    ucred peer{};
    // On the connecting side the credentials are those of the process that called listen.
    // Comparing them with processId and userId rejects a socket of the expected name that belongs
    // to another process.
    if (!PeerOf(connection, peer) || DWORD(peer.pid) != processId || DWORD(peer.uid) != userId) {
        close(connection);
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    // The caller owns the descriptor and has to close it.
    return connection;
}
