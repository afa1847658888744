#include "platform/desktop/instance_socket.h"

#include "platform/base/last_error.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int StallMilliseconds = 1000;

bool FailWith(DWORD error)
{
    SetLastError(error);
    return false;
}

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return FailWith(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool IsOwnUser(int connection)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

// The whole text up to the peer's end; none when it is too long or stalls.
std::optional<std::string> ReadText(int connection)
{
    std::string text;
    char buffer[512];
    for (;;) {
        pollfd waiting{connection, POLLIN, 0};
        const int ready = poll(&waiting, 1, StallMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t count = read(connection, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return text;
        if (text.size() + size_t(count) > InstanceTextLimit)
            return std::nullopt;
        text.append(buffer, size_t(count));
    }
}

} // namespace

std::string GetUserRuntimeFolder()
{
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (!folder || folder[0] != '/') {
        FailWith(ERROR_PATH_NOT_FOUND);
        return std::string();
    }
    struct stat info;
    if (lstat(folder, &info) != 0) {
        FailWith(ERROR_PATH_NOT_FOUND);
        return std::string();
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        FailWith(ERROR_ACCESS_DENIED);
        return std::string();
    }
    return folder;
}

bool InstanceListener::Listen(const std::string& path)
{
    Close();
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return false;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        unlink(path.c_str());
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listening < 0)
        return FailWithErrno();
    if (bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listening, 8) != 0) {
        const int error = errno;
        close(listening);
        return FailWith(ErrorFromErrno(error));
    }
    descriptor = listening;
    socketPath = path;
    return true;
}

std::optional<std::string> InstanceListener::Accept()
{
    while (descriptor >= 0) {
        const int connection = accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return std::nullopt;
        }
        std::optional<std::string> text;
        if (IsOwnUser(connection))
            text = ReadText(connection);
        close(connection);
        if (text)
            return text;
    }
    return std::nullopt;
}

void InstanceListener::Close()
{
    if (descriptor < 0)
        return;
    close(descriptor);
    descriptor = -1;
    unlink(socketPath.c_str());
    socketPath.clear();
}

bool SendToInstance(const std::string& path, const std::string& text)
{
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return false;
    const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connection < 0)
        return FailWithErrno();
    bool sent = connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (!sent) {
        const int error = errno;
        SetLastError(error == ENOENT || error == ECONNREFUSED ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(error));
    }
    for (size_t done = 0; sent && done < text.size();) {
        const ssize_t count = send(connection, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            FailWithErrno();
            sent = false;
        } else {
            done += size_t(count);
        }
    }
    close(connection);
    return sent;
}
