/*
 * Turns device names into socket addresses and moves frames over the connected sockets. The
 * transfer loops continue after partial transfers and interrupted calls, and report failure
 * through the last error. They rely on SetSocketTimeouts having been called on the socket first:
 * without limits, a silent peer would block them for good. PutWord and GetWord fix the byte order
 * of the header words.
 */
#include "platform/devices/device_socket.h"

#include "platform/base/last_error.h"
#include "platform/devices/device_io.h"
#include "platform/drives/drive_map.h"

#include <cerrno>
#include <cwctype>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/un.h>

namespace {

constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

// On a blocking socket EAGAIN means that its time limit ran out, hence the time-out error.
DWORD TransferError(int error)
{
    switch (error) {
    case EAGAIN: return ERROR_SEM_TIMEOUT;
    case EPIPE:
    case ECONNRESET: return ERROR_BROKEN_PIPE;
    default: return ErrorFromErrno(error);
    }
}

} // namespace

// "\\.\Foo" gives the device name "Foo"; a null name, a missing prefix or nothing after the prefix
// fails. The name must be a single component, as a separator or ".." would lead out of the devices
// folder. On failure the output strings may already have been changed.
bool DeviceSocketPath(const wchar_t* name, std::string& socketPath, std::string& folder)
{
    const std::wstring_view text = name ? std::wstring_view(name) : std::wstring_view();
    bool prefixed = text.size() > kDevicePrefix.size();
    for (size_t i = 0; prefixed && i < kDevicePrefix.size(); ++i)
        prefixed = text[i] == kDevicePrefix[i];
    const std::wstring_view deviceName = prefixed ? text.substr(kDevicePrefix.size()) : std::wstring_view();
    // "\\.\pipe\x" and other names with a separator are no devices.
    if (deviceName.empty() || deviceName.find_first_of(L"\\/") != std::wstring_view::npos ||
        deviceName == L"." || deviceName == L"..") {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (!ToPosixPath(L"C:\\run\\devices", folder) || !ToPosixPath(L"C:\\run\\devices\\" + std::wstring(deviceName), socketPath))
        return false;
    // The address needs a terminating zero: sun_path has 108 bytes on Linux, so 107 is the longest
    // path that fits.
    if (socketPath.size() >= sizeof(sockaddr_un::sun_path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

sockaddr_un SocketAddress(const std::string& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy writes no terminator; the zeroed address supplies it, and the limit leaves its last
    // byte alone. A longer path would be cut silently, so the length check in DeviceSocketPath has
    // to come first.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

bool SendAll(int socket, const void* bytes, std::size_t count, std::size_t* sent)
{
    const auto* at = static_cast<const char*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by
        // default ends the process; with it the call fails with EPIPE. The time limit holds for
        // each send, not for the whole transfer.
        const ssize_t result = send(socket, at + done, count - done, MSG_NOSIGNAL);
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0) {
            SetLastError(TransferError(result < 0 ? errno : EPIPE));
            break;
        }
        done += static_cast<std::size_t>(result);
    }
    if (sent)
        *sent = done;
    return done == count;
}

bool ReceiveAll(int socket, void* bytes, std::size_t count)
{
    auto* at = static_cast<char*>(bytes);
    while (count > 0) {
        const ssize_t received = recv(socket, at, count, 0);
        if (received < 0 && errno == EINTR)
            continue;
        // 0 means that the peer closed in an orderly way. It sets no errno, so EPIPE stands in for
        // it and becomes ERROR_BROKEN_PIPE.
        if (received <= 0) {
            SetLastError(TransferError(received < 0 ? errno : EPIPE));
            return false;
        }
        at += received;
        count -= static_cast<std::size_t>(received);
    }
    return true;
}

// Lets a header and the data behind it arrive in one call. With sizes 12 and 100 and least 12, a
// first receive of 5 bytes leads to a second call offering the last 7 of first and all of second;
// if that brings 15, received is 20 and 8 bytes are in second. least must not exceed both sizes
// together, or the loop would go on with no room left.
bool ReceiveParts(int socket, void* first, std::size_t firstSize, void* second, std::size_t secondSize,
                  std::size_t least, std::size_t& received)
{
    received = 0;
    while (received < least) {
        iovec parts[2];
        int count = 0;
        if (received < firstSize)
            parts[count++] = {static_cast<char*>(first) + received, firstSize - received};
        const std::size_t intoSecond = received > firstSize ? received - firstSize : 0;
        if (secondSize > intoSecond)
            parts[count++] = {static_cast<char*>(second) + intoSecond, secondSize - intoSecond};
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = std::size_t(count);
        const ssize_t got = recvmsg(socket, &message, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            SetLastError(TransferError(got < 0 ? errno : EPIPE));
            return false;
        }
        received += std::size_t(got);
    }
    return true;
}

bool SetSocketTimeouts(int socket, int seconds)
{
    // 0 seconds would mean no limit.
    const timeval limit{seconds, 0};
    if (setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
        return FailWithErrno();
    return true;
}

// Written byte by byte, so neither the host's byte order nor the alignment of at matters: 65536
// becomes 0, 0, 1, 0.
void PutWord(std::uint8_t* at, DWORD value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

DWORD GetWord(const std::uint8_t* at)
{
    // Each byte is widened before its shift; as a plain int, a high byte of 128 or more shifted by
    // 24 would run into the sign bit.
    return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24;
}
