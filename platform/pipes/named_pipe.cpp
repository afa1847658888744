/*
 * Carries named-pipe calls over Unix stream sockets. A pipe name becomes a socket path, server
 * instances of one name share a Listener, and each handle is a PipeObject around a PipeEnd. A
 * server end gets its connection and the client's credentials from TryAccept; a client end starts
 * connected. An overlapped end must be bound to a completion port before it connects or transfers:
 * what cannot finish at once is kept in the end, OnDescriptorReady carries it on, and the outcome
 * is posted as a packet. Other ends wait in poll on the calling thread.
 */
#include "platform/pipes/named_pipe.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/trusted_owner.h"
#include "platform/files/files.h"
#include "platform/files/run_folder.h"
#include "platform/io/completion_port_core.h"

#include <cerrno>
#include <cwctype>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::wstring_view PipePrefix = L"\\\\.\\pipe\\";

// The socket of "\\.\pipe\<name>": C:\run\<name>.
bool PipeSocketPath(const wchar_t* name, std::string& path)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::wstring_view text(name);
    // The prefix has nine characters and matches in either letter case. The text must be longer,
    // so the prefix alone ends in ERROR_INVALID_NAME. For example, \\.\PIPE\svc has twelve
    // characters and leaves svc, which goes to ToPosixPath as C:\run\svc.
    bool prefixed = text.size() > PipePrefix.size();
    for (size_t i = 0; prefixed && i < PipePrefix.size(); ++i)
        prefixed = std::towlower(text[i]) == std::wint_t(PipePrefix[i]);
    const std::wstring_view pipeName = prefixed ? text.substr(PipePrefix.size()) : std::wstring_view();
    if (pipeName.empty() || pipeName.find_first_of(L"\\/") != std::wstring_view::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (!ToPosixPath(L"C:\\run\\" + std::wstring(pipeName), path))
        return false;
    // SocketAddress would cut a longer path without notice, and the cut path would name another
    // socket. The terminating zero needs a byte too: with the 108 bytes Linux gives sun_path, 107
    // characters are the longest path accepted.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

sockaddr_un SocketAddress(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    return address;
}

// Returns a connected non-blocking descriptor that the caller must close, or -1 with errno telling
// why. Listener::Bind and CreatePipeFileW both base decisions on that errno.
int ConnectSocket(const std::string& path)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return -1;
    const sockaddr_un address = SocketAddress(path);
    int result;
    while ((result = connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address)) != 0 &&
           errno == EINTR) {
    }
    if (result != 0) {
        // close may change errno, so connect's value is kept across it.
        const int error = errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    return descriptor;
}

// The supplementary groups of the process at the other end, as they were
// when it connected.
bool ReadPeerGroups(int socket, std::vector<DWORD>& groups)
{
    std::vector<gid_t> list(32);
    for (;;) {
        // Sizes are in bytes, not groups. The first try offers 32 * 4 = 128 bytes; for a peer with
        // 40 groups the kernel answers ERANGE and 160, the list grows to 40 entries and the next
        // try fits.
        socklen_t size = socklen_t(list.size() * sizeof(gid_t));
        if (getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, list.data(), &size) == 0) {
            groups.assign(list.begin(), list.begin() + size / sizeof(gid_t));
            return true;
        }
        // Too small a list: the kernel gives the size it needs.
        if (errno != ERANGE || size <= list.size() * sizeof(gid_t))
            return false;
        list.resize(size / sizeof(gid_t));
    }
}

DWORD SocketError(int error)
{
    // A peer that is gone can show as EPIPE or ECONNRESET. Both get the code that Advance uses for
    // the end of the stream, so callers see one error for a closed peer.
    switch (error) {
    case EPIPE:
    case ECONNRESET: return ERROR_BROKEN_PIPE;
    case ENOTCONN: return ERROR_PIPE_NOT_CONNECTED;
    default: return ErrorFromErrno(error);
    }
}

// Waits without a time limit. poll also returns on a hang-up or an error, though neither is asked
// for; the caller's next attempt on the descriptor then finds the cause.
void WaitForDescriptor(int descriptor, short events)
{
    pollfd entry{descriptor, events, 0};
    while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
}

// The listening socket that every server instance of one name in this
// process shares.
class Listener {
public:
    // The listener of path, bound and listening on the first call.
    static std::shared_ptr<Listener> Get(const std::string& path)
    {
        static std::mutex mutex;
        static std::map<std::string, std::weak_ptr<Listener>> listeners;
        // The lock is held while a listener is made, so two threads asking for the same path
        // cannot both bind it. The map holds weak references: a listener lives as long as some
        // PipeEnd keeps it, and after that the next call makes a new one.
        std::lock_guard lock(mutex);
        if (std::shared_ptr<Listener> existing = listeners[path].lock())
            return existing;
        // The private constructor is out of reach for make_shared. It reports failure by leaving
        // descriptor at -1, and a listener that failed is not entered in the map.
        std::shared_ptr<Listener> created(new Listener(path));
        if (created->descriptor < 0)
            return nullptr;
        listeners[path] = created;
        return created;
    }

    ~Listener()
    {
        if (descriptor < 0)
            return;
        close(descriptor);
        // Only the socket file this listener made; another server may have
        // replaced it meanwhile.
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode)
            unlink(path.c_str());
    }

    int descriptor = -1;

private:
    explicit Listener(std::string socketPath) : path(std::move(socketPath))
    {
        const int made = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (made < 0) {
            FailWithErrno();
            return;
        }
        std::string folder;
        if (!PrepareRunFolder(folder) || !Bind(made)) {
            close(made);
            return;
        }
        // Who may connect is decided per request from the peer's credentials,
        // not by the umask.
        if (chmod(path.c_str(), 0666) != 0 || listen(made, SOMAXCONN) != 0) {
            FailWithErrno();
            close(made);
            return;
        }
        struct stat info;
        if (stat(path.c_str(), &info) == 0) {
            device = info.st_dev;
            inode = info.st_ino;
        }
        // Set last, because a descriptor of -1 is what Get takes for failure and what keeps the
        // destructor from touching the socket file.
        descriptor = made;
    }

    // Sets the last error when it fails.
    bool Bind(int made)
    {
        const sockaddr_un address = SocketAddress(path);
        const auto bindSocket = [&] {
            return bind(made, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        };
        if (bindSocket())
            return true;
        if (errno != EADDRINUSE)
            return FailWithErrno();
        // Either a server ended without removing its socket file, or another
        // process serves the name.
        const int probe = ConnectSocket(path);
        // A probe that connects proves a live server. So does EAGAIN, which means that its queue
        // of waiting clients is full. Any other failure is taken as a file left behind, which must
        // go first, since bind does not replace an existing file.
        if (probe >= 0 || errno == EAGAIN) {
            if (probe >= 0)
                close(probe);
            SetLastError(ERROR_ACCESS_DENIED);
            return false;
        }
        unlink(path.c_str());
        return bindSocket() || FailWithErrno();
    }

    const std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

// Pending means that the descriptor was not ready and the same step is to be tried again later. An
// error code is filled in only with Failed.
enum class Progress { Done, Pending, Failed };

// One read or write and how far it has come. Buffer and overlapped belong to the caller and must
// stay valid until the packet for the transfer has been posted.
struct TransferState {
    bool pending = false;
    OVERLAPPED* overlapped = nullptr;
    char* buffer = nullptr;
    DWORD count = 0;
    DWORD done = 0;
};

// Moves the bytes of one transfer as far as the socket allows now.
Progress Advance(int socket, TransferState& transfer, bool writing, DWORD& error)
{
    // A read of 100 bytes with 60 available takes the 60, meets EAGAIN and returns Pending with
    // done at 60; the next call asks for 40 bytes at offset 60. A count of 0 is Done at once.
    // Inside the loop left is therefore above 0, so a recv that returns 0 can only mean the end of
    // the stream.
    while (transfer.done < transfer.count) {
        char* at = transfer.buffer + transfer.done;
        const size_t left = transfer.count - transfer.done;
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t moved =
            writing ? send(socket, at, left, MSG_DONTWAIT | MSG_NOSIGNAL) : recv(socket, at, left, MSG_DONTWAIT);
        if (moved > 0) {
            transfer.done += static_cast<DWORD>(moved);
            continue;
        }
        if (moved == 0) {
            // End of stream: the peer closed before the whole count came.
            error = ERROR_BROKEN_PIPE;
            return Progress::Failed;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return Progress::Pending;
        error = SocketError(errno);
        return Progress::Failed;
    }
    return Progress::Done;
}

// One end of a pipe: a server instance (with a listener) or a client end.
// Shared with the port's watch, which may still hold it while the handle
// closes; a closed end ignores readiness.
class PipeEnd : public PortWatcher, public std::enable_shared_from_this<PipeEnd> {
public:
    // A server instance passes its listener and -1, a client end a null listener and a connected
    // socket. A null listener is how Connect, Disconnect and GetCredentials recognise a client end
    // and refuse it.
    PipeEnd(bool overlappedMode, std::shared_ptr<Listener> listener, int socket)
        : overlappedMode(overlappedMode), listener(std::move(listener)), socket(socket)
    {
    }

    bool Bind(const std::shared_ptr<CompletionPortCore>& core, std::uintptr_t completionKey)
    {
        std::lock_guard lock(mutex);
        // Only an overlapped end can be bound, and only once, since its packets and its watch use
        // this port and key until it closes.
        if (!overlappedMode || port) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        port = core;
        key = completionKey;
        watcherId = port->AddWatcher(weak_from_this());
        return true;
    }

    BOOL Transfer(void* buffer, DWORD count, DWORD* moved, OVERLAPPED* overlapped, bool writing)
    {
        if (moved)
            *moved = 0;
        // pending is already true in this local copy, so storing the copy in a slot makes the
        // transfer outstanding. A transfer that ends at once never enters a slot.
        TransferState transfer{true, overlapped, static_cast<char*>(buffer), count, 0};
        if (!overlappedMode)
            return Blocking(transfer, moved, writing);

        std::lock_guard lock(mutex);
        TransferState& slot = writing ? writeTransfer : readTransfer;
        if (!port || !overlapped) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (socket < 0) {
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return FALSE;
        }
        // One read and one write may be outstanding together, but not two of a kind: there is one
        // slot for each direction, and the bytes of two transfers could mix in the stream.
        if (slot.pending) {
            SetLastError(ERROR_BUSY);
            return FALSE;
        }
        DWORD error = ERROR_SUCCESS;
        switch (Advance(socket, transfer, writing, error)) {
        case Progress::Done:
            // A transfer that finishes at once posts a packet as well, so the code that waits on
            // the port handles both cases alike. A failure returned from here posts none.
            port->Post(CompletionPacket{key, overlapped, transfer.done, ERROR_SUCCESS});
            if (moved)
                *moved = transfer.done;
            return TRUE;
        case Progress::Failed:
            SetLastError(error);
            return FALSE;
        case Progress::Pending:
            // The slot is filled before Rearm, which reads the slots to choose the directions to
            // watch. If arming fails, the slot is freed again and the caller gets FALSE without a
            // packet.
            slot = transfer;
            if (!Rearm()) {
                slot.pending = false;
                return FALSE;
            }
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        return FALSE;
    }

    BOOL Connect(OVERLAPPED* overlapped)
    {
        std::unique_lock lock(mutex);
        if (!listener) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        if (overlappedMode && (!port || !overlapped)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (socket >= 0) {
            SetLastError(ERROR_PIPE_CONNECTED);
            return FALSE;
        }
        if (connectPending) {
            SetLastError(ERROR_BUSY);
            return FALSE;
        }
        // A client that was already queued gives FALSE with ERROR_PIPE_CONNECTED and no packet, in
        // both modes. A blocking call that had to wait gives TRUE. An overlapped call that finds
        // nobody returns with ERROR_IO_PENDING, and its outcome comes as a packet.
        bool waited = false;
        for (;;) {
            DWORD error = ERROR_SUCCESS;
            switch (TryAccept(error)) {
            case Progress::Done:
                SetLastError(waited ? ERROR_SUCCESS : ERROR_PIPE_CONNECTED);
                return waited ? TRUE : FALSE;
            case Progress::Failed:
                SetLastError(error);
                return FALSE;
            case Progress::Pending:
                break;
            }
            if (overlappedMode) {
                // Each instance watches a descriptor of its own, so that a
                // waiting client wakes every pending instance and the one
                // whose accept succeeds takes it.
                watchDescriptor = fcntl(listener->descriptor, F_DUPFD_CLOEXEC, 0);
                if (watchDescriptor < 0)
                    return FailWithErrno();
                // Set before Rearm, which goes by connectPending to watch the duplicate descriptor
                // instead of the socket.
                connectPending = true;
                connectOverlapped = overlapped;
                if (!Rearm()) {
                    StopWatchingListener();
                    connectPending = false;
                    return FALSE;
                }
                SetLastError(ERROR_IO_PENDING);
                return FALSE;
            }
            const int listening = listener->descriptor;
            lock.unlock();
            WaitForDescriptor(listening, POLLIN);
            lock.lock();
            waited = true;
        }
    }

    BOOL Disconnect()
    {
        std::lock_guard lock(mutex);
        if (!listener) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        // CloseSocket requires that nothing is outstanding, so pending operations are ended first,
        // each with its packet. The listener stays, and the instance can take another client
        // through Connect.
        AbortOutstanding(ERROR_PIPE_NOT_CONNECTED);
        CloseSocket();
        return TRUE;
    }

    BOOL GetCredentials(PipeClientCredentials* result)
    {
        std::lock_guard lock(mutex);
        if (!listener) {
            SetLastError(ERROR_INVALID_FUNCTION);
            return FALSE;
        }
        if (socket < 0) {
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return FALSE;
        }
        *result = credentials;
        return TRUE;
    }

    BOOL Cancel()
    {
        std::lock_guard lock(mutex);
        // Without a port nothing can be outstanding, so a blocking end has nothing to cancel. The
        // connection itself stays open, and each packet tells how many bytes had moved.
        if (port)
            AbortOutstanding(ERROR_OPERATION_ABORTED);
        return TRUE;
    }

    // The handle is closing.
    void Close()
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so a readiness call that gets the lock later returns before it
        // touches the port or the socket.
        closed = true;
        AbortOutstanding(ERROR_OPERATION_ABORTED);
        CloseSocket();
        // AbortOutstanding has closed the duplicate descriptor by now. The last end to let go of
        // the listener closes the listening socket through ~Listener.
        listener.reset();
        if (port)
            port->RemoveWatcher(watcherId);
    }

    void OnDescriptorReady() override
    {
        std::lock_guard lock(mutex);
        if (closed)
            return;
        DWORD error = ERROR_SUCCESS;
        // A connect and a transfer are never outstanding together: Connect refuses while there is
        // a socket, and Transfer while there is none.
        if (connectPending) {
            const Progress progress = TryAccept(error);
            // Another instance may have taken the client first. The connect then stays
            // outstanding, and Rearm below watches for the next one.
            if (progress != Progress::Pending) {
                connectPending = false;
                StopWatchingListener();
                port->Post(CompletionPacket{key, connectOverlapped, 0,
                                            progress == Progress::Done ? ERROR_SUCCESS : error});
            }
        }
        // The call does not say which direction is ready, so both slots are tried; a transfer that
        // cannot move returns Pending and keeps its place.
        for (TransferState* transfer : {&readTransfer, &writeTransfer}) {
            if (!transfer->pending)
                continue;
            const Progress progress = Advance(socket, *transfer, transfer == &writeTransfer, error);
            if (progress != Progress::Pending) {
                transfer->pending = false;
                port->Post(CompletionPacket{key, transfer->overlapped, transfer->done,
                                            progress == Progress::Done ? ERROR_SUCCESS : error});
            }
        }
        if (!Rearm()) {
            // The watch cannot be renewed; fail what waits on it rather than
            // leave it outstanding for ever.
            AbortOutstanding(GetLastError());
        }
    }

private:
    BOOL Blocking(TransferState& transfer, DWORD* moved, bool writing)
    {
        int connected;
        {
            std::lock_guard lock(mutex);
            connected = socket;
        }
        if (connected < 0) {
            SetLastError(ERROR_PIPE_NOT_CONNECTED);
            return FALSE;
        }
        for (;;) {
            DWORD error = ERROR_SUCCESS;
            const Progress progress = Advance(connected, transfer, writing, error);
            // Updated in every round, so a caller whose transfer fails midway still learns how
            // many bytes went through.
            if (moved)
                *moved = transfer.done;
            if (progress == Progress::Done)
                return TRUE;
            if (progress == Progress::Failed) {
                SetLastError(error);
                return FALSE;
            }
            WaitForDescriptor(connected, writing ? POLLOUT : POLLIN);
        }
    }

    // REQUIRES: mutex held, listener set, no socket.
    Progress TryAccept(DWORD& error)
    {
        // On Linux an accepted socket does not inherit the listener's non-blocking and
        // close-on-exec flags, so they are asked for again here.
        const int accepted = accept4(listener->descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
            // A client that gave up before it was accepted leaves nothing to take.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                return Progress::Pending;
            error = ErrorFromErrno(errno);
            return Progress::Failed;
        }
        ucred peer{};
        socklen_t size = sizeof peer;
        std::vector<DWORD> groups;
        // socket and credentials are set only after both lookups succeed, so a server end never
        // holds a connection whose client is unknown.
        if (getsockopt(accepted, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || !ReadPeerGroups(accepted, groups)) {
            error = ErrorFromErrno(errno);
            close(accepted);
            return Progress::Failed;
        }
        credentials = PipeClientCredentials{DWORD(peer.pid), DWORD(peer.uid), DWORD(peer.gid), std::move(groups)};
        socket = accepted;
        return Progress::Done;
    }

    // Arms the watch for what is outstanding. REQUIRES: mutex held.
    bool Rearm()
    {
        if (connectPending)
            return port->Arm(watcherId, watchDescriptor, true, false);
        // Both directions share one socket and go into one Arm call: when a write becomes pending
        // beside a waiting read, both flags are true and the read stays watched.
        if (readTransfer.pending || writeTransfer.pending)
            return port->Arm(watcherId, socket, readTransfer.pending, writeTransfer.pending);
        return true;
    }

    // REQUIRES: mutex held.
    void AbortOutstanding(DWORD error)
    {
        // Each outstanding operation gets its one packet here, which tells the caller that its
        // OVERLAPPED and buffer are free again. Clearing the pending mark keeps a later readiness
        // call from posting a second. The port needs no check, as only a bound end can have
        // anything pending.
        if (connectPending) {
            connectPending = false;
            StopWatchingListener();
            port->Post(CompletionPacket{key, connectOverlapped, 0, error});
        }
        for (TransferState* transfer : {&readTransfer, &writeTransfer}) {
            if (transfer->pending) {
                transfer->pending = false;
                port->Post(CompletionPacket{key, transfer->overlapped, transfer->done, error});
            }
        }
    }

    // REQUIRES: mutex held.
    void StopWatchingListener()
    {
        if (watchDescriptor < 0)
            return;
        // The port lets go of the descriptor before it is closed, because the kernel may give the
        // same number to the next file opened.
        port->Disarm(watchDescriptor);
        close(watchDescriptor);
        watchDescriptor = -1;
    }

    // REQUIRES: mutex held, nothing outstanding.
    void CloseSocket()
    {
        if (socket < 0)
            return;
        if (port)
            port->Disarm(socket);
        shutdown(socket, SHUT_RDWR);
        close(socket);
        socket = -1;
        // Cleared with the connection, so that one client's identity cannot be read as that of the
        // next.
        credentials = {};
    }

    std::mutex mutex;
    const bool overlappedMode;
    std::shared_ptr<Listener> listener; // null for a client end
    int socket = -1;                    // the connection; -1 while a server instance has none
    PipeClientCredentials credentials;
    bool closed = false;

    std::shared_ptr<CompletionPortCore> port;
    std::uintptr_t key = 0;
    std::uint64_t watcherId = 0;

    TransferState readTransfer;
    TransferState writeTransfer;
    bool connectPending = false;
    OVERLAPPED* connectOverlapped = nullptr;
    int watchDescriptor = -1; // a duplicate of the listener's descriptor while a connect is outstanding
};

class PipeObject : public PortBoundObject {
public:
    explicit PipeObject(std::shared_ptr<PipeEnd> end) : end(std::move(end)) {}
    // Closes the end explicitly, since another shared reference could keep the PipeEnd itself
    // alive beyond its handle.
    ~PipeObject() override { end->Close(); }
    bool BindToPort(const std::shared_ptr<CompletionPortCore>& port, std::uintptr_t key) override
    {
        return end->Bind(port, key);
    }
    const std::shared_ptr<PipeEnd> end;
};

PipeEnd* AsPipe(HANDLE handle)
{
    // INVALID_HANDLE_VALUE points to no object, so it must be sorted out before dynamic_cast looks
    // at the type. The pointer returned below is borrowed from the PipeObject and must not outlive
    // the handle.
    auto* pipe = (handle && handle != INVALID_HANDLE_VALUE) ? dynamic_cast<PipeObject*>(handle) : nullptr;
    if (!pipe) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return pipe->end.get();
}

} // namespace

HANDLE CreateNamedPipeW(const wchar_t* name, DWORD openMode, DWORD pipeMode, DWORD maxInstances,
                        DWORD outBufferSize, DWORD inBufferSize, DWORD defaultTimeout, void* security)
{
    std::string path;
    if (!PipeSocketPath(name, path))
        return INVALID_HANDLE_VALUE;
    std::shared_ptr<Listener> listener = Listener::Get(path);
    if (!listener)
        return INVALID_HANDLE_VALUE;
    // The name is listened on from here, so clients can queue before the first ConnectNamedPipe.
    // The instance itself has no socket until Connect accepts one of them.
    return new PipeObject(std::make_shared<PipeEnd>((openMode & FILE_FLAG_OVERLAPPED) != 0, std::move(listener), -1));
}

BOOL ConnectNamedPipe(HANDLE pipe, OVERLAPPED* overlapped)
{
    PipeEnd* end = AsPipe(pipe);
    return end ? end->Connect(overlapped) : FALSE;
}

BOOL DisconnectNamedPipe(HANDLE pipe)
{
    PipeEnd* end = AsPipe(pipe);
    return end ? end->Disconnect() : FALSE;
}

HANDLE CreatePipeFileW(const wchar_t* name, DWORD access, DWORD shareMode, void* security, DWORD disposition,
                       DWORD flagsAndAttributes, HANDLE templateFile)
{
    if (disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path;
    if (!PipeSocketPath(name, path))
        return INVALID_HANDLE_VALUE;
    const int socket = ConnectSocket(path);
    if (socket < 0) {
        // A missing socket file or one that nobody listens on: no server.
        SetLastError(errno == ENOENT || errno == ECONNREFUSED ? ERROR_FILE_NOT_FOUND
                     : errno == EAGAIN                        ? ERROR_PIPE_BUSY
                                                              : ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // Nothing is sent to a server that is not the machine's own.
    ucred server{};
    socklen_t size = sizeof server;
    // On the connecting side SO_PEERCRED gives the ids recorded when the server called listen, so
    // the check judges who set up the listening socket.
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &server, &size) != 0 || !IsTrustedOwner(server.uid)) {
        close(socket);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return new PipeObject(std::make_shared<PipeEnd>((flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0, nullptr, socket));
}

BOOL ReadPipe(HANDLE pipe, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped)
{
    PipeEnd* end = AsPipe(pipe);
    return end ? end->Transfer(buffer, count, read, overlapped, false) : FALSE;
}

BOOL WritePipe(HANDLE pipe, const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped)
{
    PipeEnd* end = AsPipe(pipe);
    // The buffer is only read from when writing.
    return end ? end->Transfer(const_cast<void*>(buffer), count, written, overlapped, true) : FALSE;
}

BOOL CancelIo(HANDLE pipe)
{
    PipeEnd* end = AsPipe(pipe);
    return end ? end->Cancel() : FALSE;
}

BOOL GetNamedPipeClientCredentials(HANDLE pipe, PipeClientCredentials* credentials)
{
    PipeEnd* end = AsPipe(pipe);
    // The answer is the copy that TryAccept stored, which describes the client as it was when it
    // connected.
    return end ? end->GetCredentials(credentials) : FALSE;
}
