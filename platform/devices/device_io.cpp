#include "platform/devices/device_io.h"

#include "platform/base/last_error.h"
#include "platform/devices/device_socket.h"
#include "platform/files/files.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A driver busy draining its queue answers late, but it answers.
constexpr int kAnswerTimeoutSeconds = 120;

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
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        FailWithErrno();
        return INVALID_HANDLE_VALUE;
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
    std::uint8_t header[kDeviceFrameHeaderSize];
    PutWord(header, controlCode);
    PutWord(header + 4, inputSize);
    PutWord(header + 8, outputSize);
    if (!SendAll(socket, header, sizeof header) || (inputSize && !SendAll(socket, input, inputSize)) ||
        !ReceiveAll(socket, header, sizeof header))
        return FALSE;
    const DWORD success = GetWord(header);
    const DWORD error = GetWord(header + 4);
    const DWORD size = GetWord(header + 8);
    if (size > outputSize) {
        SetLastError(ERROR_INVALID_DATA);
        return FALSE;
    }
    if (size && !ReceiveAll(socket, output, size))
        return FALSE;
    if (returned)
        *returned = size;
    if (success != 1) {
        SetLastError(error ? error : ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    return TRUE;
}
