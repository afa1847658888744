#include "platform/devices/device_io.h"

#include "platform/base/last_error.h"
#include "platform/devices/device_socket.h"
#include "platform/files/files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A driver busy draining its queue answers late, but it answers.
constexpr int kAnswerTimeoutSeconds = 120;

// One connection per device and process, kept between opens: a connection
// costs both ends several times what a request does. Each open gets a
// duplicate of it, so closing a handle leaves it open.
struct KeptConnection {
    int descriptor = -1;
    std::uint64_t inode = 0;
    // A forked child must not talk on its parent's connection.
    pid_t process = 0;
    // Requests of several handles on one connection must not interleave.
    // Lock order: this before the map lock.
    std::mutex requests;
};

std::mutex& KeptLock()
{
    static std::mutex lock;
    return lock;
}

// Socket path to its connection; entries live as long as the process.
// REQUIRES: KeptLock held.
std::map<std::string, std::unique_ptr<KeptConnection>>& Kept()
{
    static auto* kept = new std::map<std::string, std::unique_ptr<KeptConnection>>;
    return *kept;
}

// A connected socket with its time limits, or -1 with the last error.
int Connect(const std::string& path)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        FailWithErrno();
        return -1;
    }
    const sockaddr_un address = SocketAddress(path);
    int result;
    while ((result = connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address)) != 0 &&
           errno == EINTR) {
    }
    if (result != 0 || !SetSocketTimeouts(descriptor, kAnswerTimeoutSeconds)) {
        const int error = errno;
        close(descriptor);
        // A socket file nobody listens on is a driver that is not running.
        SetLastError(error == ECONNREFUSED || error == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(error));
        return -1;
    }
    return descriptor;
}

// The driver never speaks unasked: a kept connection that reads as closed
// or failed is one the driver dropped (it ended or restarted).
bool IsAlive(const KeptConnection& kept)
{
    if (kept.descriptor < 0 || kept.process != getpid())
        return false;
    char byte;
    const ssize_t peeked = recv(kept.descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EINTR));
}

// Replaces the kept connection by a new one. REQUIRES: KeptLock held.
bool Reconnect(KeptConnection& kept, const std::string& path)
{
    if (kept.descriptor >= 0 && kept.process == getpid())
        close(kept.descriptor);
    kept.descriptor = Connect(path);
    kept.inode = 0;
    if (kept.descriptor < 0)
        return false;
    struct stat info;
    if (fstat(kept.descriptor, &info) == 0)
        kept.inode = info.st_ino;
    kept.process = getpid();
    return true;
}

// The kept connection a socket belongs to, or null.
KeptConnection* FindKept(std::uint64_t inode, std::string& path)
{
    std::lock_guard lock(KeptLock());
    for (auto& [keptPath, kept] : Kept()) {
        if (kept->inode == inode && kept->process == getpid()) {
            path = keptPath;
            return kept.get();
        }
    }
    return nullptr;
}

constexpr DWORD kNoReply = ~DWORD(0);

// Sends the input after its header, then reads the reply's header and
// output, in one receive when the driver sent them at once; the output
// size, or kNoReply with the last error. Nothing follows a reply on the
// connection, as requests on it wait for each other.
DWORD ReceiveReply(int socket, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                   std::uint8_t* header)
{
    std::size_t received = 0;
    if ((inputSize && !SendAll(socket, input, inputSize)) ||
        !ReceiveParts(socket, header, kDeviceFrameHeaderSize, output, outputSize, kDeviceFrameHeaderSize, received))
        return kNoReply;
    const DWORD size = GetWord(header + 8);
    if (size > outputSize || received > kDeviceFrameHeaderSize + size) {
        SetLastError(ERROR_INVALID_DATA);
        return kNoReply;
    }
    const std::size_t outputReceived = received - kDeviceFrameHeaderSize;
    if (outputReceived < size &&
        !ReceiveAll(socket, static_cast<std::uint8_t*>(output) + outputReceived, size - outputReceived))
        return kNoReply;
    return size;
}

} // namespace

HANDLE CreateDeviceFileW(const wchar_t* name, DWORD, DWORD, void*, DWORD disposition, DWORD, HANDLE)
{
    if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path;
    std::string folder;
    if (!DeviceSocketPath(name, path, folder))
        return INVALID_HANDLE_VALUE;
    // A thread acting as another user connects as that user, and only for
    // itself: the folder's rights and the driver's check must see that user.
    if (uid_t(setfsuid(uid_t(-1))) != geteuid()) {
        const int descriptor = Connect(path);
        return descriptor < 0 ? INVALID_HANDLE_VALUE : CreateHandleForDescriptor(descriptor, path);
    }
    std::lock_guard lock(KeptLock());
    std::unique_ptr<KeptConnection>& kept = Kept()[path];
    if (!kept)
        kept = std::make_unique<KeptConnection>();
    if (!IsAlive(*kept) && !Reconnect(*kept, path))
        return INVALID_HANDLE_VALUE;
    const int descriptor = fcntl(kept->descriptor, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
    }
    return CreateHandleForDescriptor(descriptor, path);
}

BOOL DeviceIoControl(HANDLE device, DWORD controlCode, const void* input, DWORD inputSize, void* output,
                     DWORD outputSize, DWORD* returned, OVERLAPPED* overlapped)
{
    if (returned)
        *returned = 0;
    const int socket = GetHandleDescriptor(device);
    struct stat info;
    if (socket < 0 || fstat(socket, &info) != 0 || !S_ISSOCK(info.st_mode)) {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    if (overlapped || inputSize > kMaxDeviceInput || outputSize > kMaxDeviceOutput || (inputSize && !input) ||
        (outputSize && !output)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string path;
    KeptConnection* kept = FindKept(info.st_ino, path);
    std::unique_lock<std::mutex> requestLock;
    if (kept)
        requestLock = std::unique_lock(kept->requests);
    std::uint8_t header[kDeviceFrameHeaderSize];
    PutWord(header, controlCode);
    PutWord(header + 4, inputSize);
    PutWord(header + 8, outputSize);
    std::size_t sent = 0;
    bool firstSent = SendAll(socket, header, sizeof header, &sent);
    // A driver that restarted since the open: once more on a new
    // connection, which this handle takes over, when nothing went out.
    if (!firstSent && sent == 0 && kept && GetLastError() == ERROR_BROKEN_PIPE) {
        std::lock_guard lock(KeptLock());
        if (!Reconnect(*kept, path))
            return FALSE;
        if (dup3(kept->descriptor, socket, O_CLOEXEC) < 0)
            return FailWithErrno();
        firstSent = SendAll(socket, header, sizeof header, &sent);
    }
    const DWORD size = firstSent ? ReceiveReply(socket, input, inputSize, output, outputSize, header) : 0;
    if (!firstSent || size == kNoReply) {
        // Half a request or half an answer would shift every later one.
        if (kept)
            shutdown(socket, SHUT_RDWR);
        return FALSE;
    }
    const DWORD success = GetWord(header);
    const DWORD error = GetWord(header + 4);
    if (returned)
        *returned = size;
    if (success != 1) {
        SetLastError(error ? error : ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    return TRUE;
}
