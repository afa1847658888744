// The driver's side of a device (device_io.h): the daemon that stands for a
// driver listens on its device's socket and answers one control request per
// connection.
//
// Only the daemon's own user (root on a real machine) may connect: the
// socket's folder is private to that user, and every client's credentials
// are checked again on the connection.
//
// Thread-safety: one listener belongs to one thread.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DeviceRequest {
    DWORD controlCode = 0;
    std::vector<std::uint8_t> input;
    // The size of the caller's output buffer.
    DWORD outputSize = 0;
};

struct DeviceReply {
    bool success = false;
    // The error the caller's DeviceIoControl fails with.
    DWORD error = 0;
    // At most the request's output size is sent.
    std::vector<std::uint8_t> output;
};

using DeviceHandler = std::function<DeviceReply(const DeviceRequest&)>;

class DeviceListener {
public:
    DeviceListener() = default;
    ~DeviceListener();
    DeviceListener(const DeviceListener&) = delete;
    DeviceListener& operator=(const DeviceListener&) = delete;

    // Serves "\\.\<name>": makes the private folder, replaces a socket file
    // nobody listens on and listens. False with the last error; with
    // ERROR_ACCESS_DENIED when another process serves the name or the
    // folder belongs to someone else.
    bool Listen(const wchar_t* name);
    // Readable while a client waits (for poll); -1 when not listening.
    int Descriptor() const { return descriptor; }
    // Accepts one waiting client, reads its request, answers it with the
    // handler's reply and closes the connection. False when no client was
    // waiting, the client was refused (another user) or it broke off.
    bool ServeOne(const DeviceHandler& handler);
    // Stops listening and removes the socket file this listener made.
    void Close();

private:
    int descriptor = -1;
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
