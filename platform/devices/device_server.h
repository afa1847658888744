// The driver's side of a device (device_io.h): the daemon that stands for a
// driver listens on its device's socket and answers the control requests
// that arrive on its clients' connections, in order, each connection kept
// until its client closes it.
//
// Only the daemon's own user (root on a real machine) may connect: the
// socket's folder is private to that user, and every client's credentials
// are checked again on the connection. Nothing a client sends holds the
// daemon up: requests are read as they arrive, a request not whole within
// the request time-out (five seconds) of its first byte drops its
// connection, as do sizes above
// the caps, and at most kMaxDeviceConnections are kept (a new one drops the
// one idle longest; its client connects again).
//
// Thread-safety: one listener belongs to one thread.
#pragma once

#include "platform/base/win_types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr std::size_t kMaxDeviceConnections = 32;
// A client sends a request whole at once; one that does not must not hold
// the driver up, nor one that does not read its answer.
constexpr std::chrono::milliseconds kDeviceRequestTimeout{5000};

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
    // requestTimeout: also the limit of a blocked reply, rounded up to
    // whole seconds.
    explicit DeviceListener(std::chrono::milliseconds requestTimeout = kDeviceRequestTimeout)
        : requestTimeout(requestTimeout) {}
    ~DeviceListener();
    DeviceListener(const DeviceListener&) = delete;
    DeviceListener& operator=(const DeviceListener&) = delete;

    // Serves "\\.\<name>": makes the private folder, replaces a socket file
    // nobody listens on and listens. False with the last error; with
    // ERROR_ACCESS_DENIED when another process serves the name or the
    // folder belongs to someone else.
    bool Listen(const wchar_t* name);
    // Readable while a client connects or sends, or a request is overdue
    // (for poll and epoll); -1 when not listening.
    int Descriptor() const { return poller; }
    // Accepts the clients that wait, refusing those of other users, reads
    // what the connections sent, answers every whole request with the
    // handler's reply, and drops closed, broken and overdue connections.
    // Never waits for a client, only for a reply to go out. The number of
    // requests answered.
    int Serve(const DeviceHandler& handler);
    // Stops listening, drops every connection and removes the socket file
    // this listener made.
    void Close();

private:
    struct Connection {
        int descriptor = -1;
        // What came in and is not answered yet: at most one whole request
        // (a header and the most input), read without waiting.
        std::unique_ptr<std::uint8_t[]> pending;
        std::size_t pendingSize = 0;
        // Steady-clock milliseconds by which it must be whole; 0 when idle.
        std::int64_t deadline = 0;
        std::uint64_t lastUse = 0;
    };

    void Accept();
    // Reads and answers; false when the connection is to be dropped.
    bool Receive(Connection& connection, const DeviceHandler& handler, int& answered);
    // Answers the whole requests pending; false on sizes above the caps
    // or a reply that could not go out.
    bool AnswerPending(Connection& connection, const DeviceHandler& handler, int& answered);
    void Drop(std::size_t index);
    void DropOverdue();
    void ArmTimer();

    const std::chrono::milliseconds requestTimeout;
    int descriptor = -1;
    int poller = -1;
    int timer = -1;
    // The deadline the timer is set to; 0 when it is not.
    std::int64_t armedDeadline = 0;
    std::vector<Connection> connections;
    std::uint64_t uses = 0;
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};
