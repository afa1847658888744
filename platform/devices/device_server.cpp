/*
 * Runs the listening end of a device socket as a round of work that the owner's own event loop
 * calls. Listen builds the socket file, an epoll set and a timer; after that, each Serve takes
 * what epoll reports ready, without waiting, and passes it to Accept, Receive or the timer branch.
 * Receive collects bytes in the connection's buffer and AnswerPending turns whole requests there
 * into handler calls and replies. Serve ends by dropping overdue connections and setting the timer
 * to the earliest deadline left, so that the epoll descriptor wakes the owner even when no client
 * sends anything.
 */
#include "platform/devices/device_server.h"

#include "platform/base/last_error.h"
#include "platform/devices/device_socket.h"
#include "platform/drives/drive_map.h"
#include "platform/files/files.h"
#include "platform/files/run_folder.h"
#include "platform/temp/private_folder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Deadlines use the steady clock, so a change of the system time neither drops a connection early
// nor keeps it longer. On Linux this is CLOCK_MONOTONIC, the clock of the timer, which lets
// ArmTimer pass these values on as absolute times.
std::int64_t SteadyMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Level-triggered, as EPOLLET is not set: a descriptor with something left unread is reported
// again by the next epoll_wait. Accept and Receive rely on this when they stop early.
bool Watch(int poller, int descriptor)
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = descriptor;
    return epoll_ctl(poller, EPOLL_CTL_ADD, descriptor, &event) == 0;
}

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

// The kernel recorded these credentials when the client connected, so the client does not supply
// them itself. Root passes as well as the daemon's effective user; a failed query counts as a
// refusal.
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
    // Listening again starts from nothing: the old connections, descriptors and socket file go
    // before path is overwritten, because Close needs the old path to remove the old file.
    Close();
    std::string folder;
    if (!DeviceSocketPath(name, path, folder))
        return false;
    std::wstring windowsFolder;
    std::string runFolder;
    if (!FromPosixPath(folder, windowsFolder) || !PrepareRunFolder(runFolder) || !CreatePrivateFolder(windowsFolder))
        return false;
    // Non-blocking, so that the loop in Accept ends once no client waits.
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
    // The mode is set before listen, so no client can connect while the file still has the mode
    // that bind gave it. The stat comes last and records which file this listener made.
    if (!bound || chmod(path.c_str(), 0600) != 0 || listen(made, SOMAXCONN) != 0 || stat(path.c_str(), &info) != 0) {
        // Before close, which may overwrite errno.
        FailWithErrno();
        close(made);
        return false;
    }
    device = info.st_dev;
    inode = info.st_ino;
    // From here on Close owns the socket and its file; the failures above leave descriptor at -1,
    // so Close does not touch the path for them.
    descriptor = made;
    poller = epoll_create1(EPOLL_CLOEXEC);
    timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (poller < 0 || timer < 0 || !Watch(poller, descriptor) || !Watch(poller, timer)) {
        FailWithErrno();
        Close();
        return false;
    }
    return true;
}

int DeviceListener::Serve(const DeviceHandler& handler)
{
    int answered = 0;
    epoll_event ready[16];
    // With a time-out of 0 this only collects what is ready. More than 16 ready descriptors are no
    // loss, as the rest are reported in the next round. A failure gives -1: the loop is skipped,
    // but overdue connections are still dropped.
    const int count = epoll_wait(poller, ready, 16, 0);
    for (int i = 0; i < count; ++i) {
        const int readyDescriptor = ready[i].data.fd;
        if (readyDescriptor == descriptor) {
            Accept();
        } else if (readyDescriptor == timer) {
            std::uint64_t expirations;
            // The read clears the timer's readiness; left unread, it would keep the poller
            // readable and the owner's loop spinning.
            while (read(timer, &expirations, sizeof expirations) < 0 && errno == EINTR) {
            }
            // The timer fires once and is then unset. Clearing this makes ArmTimer set it again
            // for any deadline that remains.
            armedDeadline = 0;
        } else {
            // Gone already when Accept dropped it for a new one.
            const auto found = std::find_if(connections.begin(), connections.end(),
                                            [&](const Connection& c) { return c.descriptor == readyDescriptor; });
            // A descriptor number freed in Accept may already belong to a new connection in this
            // same round. That does no harm: Receive reads without waiting and keeps the
            // connection when nothing is there.
            if (found != connections.end() && !Receive(*found, handler, answered))
                Drop(std::size_t(found - connections.begin()));
        }
    }
    DropOverdue();
    ArmTimer();
    return answered;
}

void DeviceListener::Accept()
{
    for (;;) {
        // The connection stays blocking, since SendAll needs a blocking socket with time limits;
        // Receive asks for no waiting call by call instead.
        const int connection = accept4(descriptor, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0 && errno == EINTR)
            continue;
        if (connection < 0)
            return;
        // Rounded up, as the limit is in whole seconds: 5000 ms gives 5 and 1500 ms gives 2.
        // Rounded down, 500 ms would give 0, which means no limit at all.
        if (!IsOwnUser(connection) || !SetSocketTimeouts(connection, int((requestTimeout.count() + 999) / 1000))) {
            close(connection);
            continue;
        }
        // Room is made before the new connection is added, so the count never passes the cap.
        if (connections.size() >= kMaxDeviceConnections) {
            // The one idle longest; with none idle, the one used longest ago.
            const auto rank = [](const Connection& c) { return std::make_pair(c.deadline != 0, c.lastUse); };
            const auto oldest = std::min_element(connections.begin(), connections.end(),
                                                 [&](const Connection& a, const Connection& b) { return rank(a) < rank(b); });
            Drop(std::size_t(oldest - connections.begin()));
        }
        if (!Watch(poller, connection)) {
            close(connection);
            continue;
        }
        // Taking the next use number makes a new connection the most recently used, not the first
        // to go when another client arrives.
        connections.push_back({connection, nullptr, 0, 0, ++uses});
    }
}

// Reads until the socket is empty, answering after each read. AnswerPending leaves less than one
// whole request behind, and the buffer holds the largest one (12 + 65536 bytes), so room is at
// least 1 at each recv. With a room of 0, recv would return 0 and look like a closed connection.
bool DeviceListener::Receive(Connection& connection, const DeviceHandler& handler, int& answered)
{
    constexpr std::size_t kPendingSize = kDeviceFrameHeaderSize + kMaxDeviceInput;
    if (!connection.pending)
        connection.pending.reset(new std::uint8_t[kPendingSize]);
    for (;;) {
        const std::size_t had = connection.pendingSize;
        const std::size_t room = kPendingSize - had;
        const ssize_t received = recv(connection.descriptor, connection.pending.get() + had, room, MSG_DONTWAIT);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (received <= 0)
            return false;
        connection.pendingSize += std::size_t(received);
        // Only the first byte of a request starts its time; later bytes do not extend it, so a
        // client that trickles them in still runs out of time.
        if (had == 0)
            connection.deadline = SteadyMilliseconds() + requestTimeout.count();
        if (!AnswerPending(connection, handler, answered))
            return false;
        // Less than there was room for: nothing more waits.
        if (std::size_t(received) < room)
            return true;
    }
}

// Answers in order of arrival and then moves the unfinished rest to the front. With 40 bytes
// pending, a first request of 12 + 8 is answered and used becomes 20; a second needing 12 + 30 is
// not whole, so its 20 bytes move to the start and wait for the other 22.
bool DeviceListener::AnswerPending(Connection& connection, const DeviceHandler& handler, int& answered)
{
    const std::uint8_t* pending = connection.pending.get();
    std::size_t used = 0;
    bool sent = true;
    while (sent && connection.pendingSize - used >= kDeviceFrameHeaderSize) {
        const std::uint8_t* header = pending + used;
        const DWORD inputSize = GetWord(header + 4);
        DeviceRequest request;
        request.controlCode = GetWord(header);
        request.outputSize = GetWord(header + 8);
        // Checked as soon as the header is in, before its input arrives: an input above the cap
        // could never fit in the buffer.
        if (inputSize > kMaxDeviceInput || request.outputSize > kMaxDeviceOutput)
            return false;
        if (connection.pendingSize - used < kDeviceFrameHeaderSize + inputSize)
            break;
        request.input.assign(header + kDeviceFrameHeaderSize, header + kDeviceFrameHeaderSize + inputSize);
        used += kDeviceFrameHeaderSize + inputSize;
        DeviceReply reply = handler(request);
        ++answered;
        // A longer output is cut to what the caller can take, and the reply header states the cut
        // size, so the header and the bytes that follow agree.
        const std::size_t outputSize = std::min<std::size_t>(reply.output.size(), request.outputSize);
        // One send: the client takes header and output in one receive.
        std::vector<std::uint8_t> message(kDeviceFrameHeaderSize + outputSize);
        PutWord(message.data(), reply.success ? 1 : 0);
        PutWord(message.data() + 4, reply.success ? 0 : reply.error);
        PutWord(message.data() + 8, static_cast<DWORD>(outputSize));
        std::copy_n(reply.output.begin(), outputSize, message.begin() + kDeviceFrameHeaderSize);
        sent = SendAll(connection.descriptor, message.data(), message.size());
    }
    // Nothing was consumed, so the deadline set at the request's first byte stays in force.
    if (used == 0)
        return sent;
    connection.pendingSize -= used;
    std::copy_n(pending + used, connection.pendingSize, connection.pending.get());
    // A request begun behind the one answered has its time from now.
    connection.deadline =
        connection.pendingSize ? SteadyMilliseconds() + requestTimeout.count() : 0;
    connection.lastUse = ++uses;
    return sent;
}

// Fills the gap with the last connection, so order is not kept, and indexes and references into
// connections are invalid afterwards. Closing the descriptor also takes it out of the epoll set.
void DeviceListener::Drop(std::size_t index)
{
    close(connections[index].descriptor);
    connections[index] = std::move(connections.back());
    connections.pop_back();
}

void DeviceListener::DropOverdue()
{
    const std::int64_t now = SteadyMilliseconds();
    // Backwards, because Drop moves the last connection into the gap: that one has been checked
    // already, so none is skipped.
    for (std::size_t index = connections.size(); index-- > 0;) {
        if (connections[index].deadline != 0 && connections[index].deadline <= now)
            Drop(index);
    }
}

void DeviceListener::ArmTimer()
{
    std::int64_t earliest = 0;
    for (const Connection& connection : connections) {
        if (connection.deadline != 0 && (earliest == 0 || connection.deadline < earliest))
            earliest = connection.deadline;
    }
    if (earliest == armedDeadline)
        return;
    // An absolute time: a deadline of 12345 ms becomes 12 s and 345000000 ns. With no deadline
    // both are 0, which turns the timer off.
    itimerspec setting{};
    setting.it_value.tv_sec = earliest / 1000;
    setting.it_value.tv_nsec = earliest % 1000 * 1000000;
    // armedDeadline changes only on success, so a failed setting is tried again in the next round.
    if (timerfd_settime(timer, TFD_TIMER_ABSTIME, &setting, nullptr) == 0)
        armedDeadline = earliest;
}

// May be called repeatedly and on a listener only partly set up, as Listen and the destructor do:
// each descriptor is closed only if open and then set to -1.
void DeviceListener::Close()
{
    while (!connections.empty())
        Drop(connections.size() - 1);
    for (int* owned : {&poller, &timer}) {
        if (*owned >= 0)
            close(*owned);
        *owned = -1;
    }
    armedDeadline = 0;
    if (descriptor < 0)
        return;
    close(descriptor);
    descriptor = -1;
    // Only the socket file this listener made; a later driver may own the name now.
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode)
        unlink(path.c_str());
}
