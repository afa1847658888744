#include "platform/devices/device_server.h"

#include "platform/base/last_error.h"
#include "platform/devices/device_socket.h"
#include "platform/drives/drive_map.h"
#include "platform/files/files.h"
#include "platform/temp/private_folder.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A client that connected sends its request at once; one that does not
// must not hold the driver up.
constexpr int kRequestTimeoutSeconds = 5;

// True when some process accepts connections on the socket file.
bool SomeoneListens(const std::string& path)
{
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const sockaddr_un address = SocketAddress(path);
    const bool listening = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(probe);
    return listening;
}

bool IsOwnUser(int connection)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           (credentials.uid == 0 || credentials.uid == geteuid());
}

} // namespace

DeviceListener::~DeviceListener()
{
    Close();
}

bool DeviceListener::Listen(const wchar_t* name)
{
    Close();
    std::string folder;
    if (!DeviceSocketPath(name, path, folder))
        return false;
    std::wstring windowsFolder;
    if (!FromPosixPath(folder, windowsFolder))
        return false;
    const std::wstring parent = windowsFolder.substr(0, windowsFolder.rfind(L'\\'));
    if (!CreateDirectoryTree(parent) || !CreatePrivateFolder(windowsFolder))
        return false;
    const int made = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (made < 0)
        return FailWithErrno();
    const sockaddr_un address = SocketAddress(path);
    const auto bindSocket = [&] { return bind(made, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0; };
    bool bound = bindSocket();
    if (!bound && errno == EADDRINUSE) {
        if (SomeoneListens(path)) {
            close(made);
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        // A driver that ended without removing its socket file.
        unlink(path.c_str());
        bound = bindSocket();
    }
    struct stat info;
    if (!bound || chmod(path.c_str(), 0600) != 0 || listen(made, SOMAXCONN) != 0 || stat(path.c_str(), &info) != 0) {
        FailWithErrno();
        close(made);
        return false;
    }
    device = info.st_dev;
    inode = info.st_ino;
    descriptor = made;
    return true;
}

bool DeviceListener::ServeOne(const DeviceHandler& handler)
{
    const int connection = accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return FailWithErrno();
    std::uint8_t header[kDeviceFrameHeaderSize];
    DeviceRequest request;
    bool served = false;
    if (!IsOwnUser(connection)) {
        SetLastError(ERROR_ACCESS_DENIED);
    } else if (SetSocketTimeouts(connection, kRequestTimeoutSeconds) && ReceiveAll(connection, header, sizeof header)) {
        request.controlCode = GetWord(header);
        const DWORD inputSize = GetWord(header + 4);
        request.outputSize = GetWord(header + 8);
        if (inputSize > kMaxDeviceInput || request.outputSize > kMaxDeviceOutput) {
            SetLastError(ERROR_INVALID_DATA);
        } else {
            request.input.resize(inputSize);
            if (!inputSize || ReceiveAll(connection, request.input.data(), inputSize)) {
                DeviceReply reply = handler(request);
                if (reply.output.size() > request.outputSize)
                    reply.output.resize(request.outputSize);
                PutWord(header, reply.success ? 1 : 0);
                PutWord(header + 4, reply.success ? 0 : reply.error);
                PutWord(header + 8, static_cast<DWORD>(reply.output.size()));
                served = SendAll(connection, header, sizeof header) &&
                         (reply.output.empty() || SendAll(connection, reply.output.data(), reply.output.size()));
            }
        }
    }
    close(connection);
    return served;
}

void DeviceListener::Close()
{
    if (descriptor < 0)
        return;
    close(descriptor);
    descriptor = -1;
    // Only the socket file this listener made; a later driver may own the name now.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode)
        unlink(path.c_str());
}
