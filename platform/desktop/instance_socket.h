// One instance of a desktop program per desktop, and the way other
// processes reach it. On Windows a second start finds the first one's
// windows and sends them messages; here the first start listens on an
// AF_UNIX socket in its user's runtime folder, named after its program and
// its desktop, and serves on it:
//   - a later start's request: one short text, handed over before it exits;
//   - window messages (window_messages.h): the list of its top-level
//     windows, and a message to one of them, answered once handled.
//
// The runtime folder is $XDG_RUNTIME_DIR, accepted only when it is a folder
// (not a link) of the process's user that nobody else may enter, so no
// other user can put a socket in the program's way or reach it. The
// listener still serves only peers of its own user or root, as the kernel
// reports them for the socket.
//
// Wire: one request per connection, its first byte its kind:
//   'T' text...                       to the end; no answer
//   'E'                               answer: u32 count, count x u32 window
//   'S'/'P' u32 window, u32 message,  answer: i64 result ('P': 0, sent
//           u64 wParam, i64 lParam    before the message is handled)
// all little-endian. Nothing here links the GUI library.
//
// Thread-safety: a listener is used by one thread at a time; the free
// functions are safe from any thread.
#pragma once

#include "platform/base/win_types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The runtime folder (POSIX path), or empty with ERROR_PATH_NOT_FOUND (not
// set, not absolute, missing) or ERROR_ACCESS_DENIED (a link, someone
// else's, or open to others).
std::string GetUserRuntimeFolder();
// The same rules for folder as the runtime folder of the user userId.
bool IsRuntimeFolderOf(const std::string& folder, DWORD userId);

// The desktop the process shows its windows on: $DISPLAY, else
// $WAYLAND_DISPLAY; empty without either.
std::string GetDesktopName();
// A file name of the runtime folder from a program's and a desktop's names:
// every character but ASCII letters, digits, "-", "." and "_" becomes "_".
std::string MakeInstanceName(const std::string& programName, const std::string& desktop);

// The longest text handed over; a longer one is dropped whole.
constexpr size_t InstanceTextLimit = 4096;
// The most windows one process lists.
constexpr size_t InstanceWindowLimit = 256;

// What a listener serves, called on the thread that calls Serve.
class InstanceRequestHandler {
public:
    virtual ~InstanceRequestHandler() = default;
    virtual void OnText(const std::string& text) = 0;
    // The numbers of the process's top-level windows (at most
    // InstanceWindowLimit are listed).
    virtual std::vector<std::uint32_t> OnEnumerateWindows() = 0;
    virtual std::int64_t OnWindowMessage(std::uint32_t window, std::uint32_t message, std::uint64_t wParam,
                                         std::int64_t lParam) = 0;
    // A peer of another user connected; it was served nothing.
    virtual void OnRefused(DWORD processId, DWORD userId) = 0;
};

class InstanceListener {
public:
    InstanceListener() = default;
    ~InstanceListener() { Close(); }
    InstanceListener(const InstanceListener&) = delete;
    InstanceListener& operator=(const InstanceListener&) = delete;

    // Listens at path, replacing a socket left there by an earlier start
    // (the caller holds the program's single-instance lock, so nobody else
    // listens). False with the error when the path cannot be bound.
    bool Listen(const std::string& path);
    // Serves the connections waiting now, without waiting for new ones. A
    // peer that sends a malformed or too long request, or stalls for a
    // second, is dropped.
    void Serve(InstanceRequestHandler& handler);
    // The listening socket, readable while a connection waits; -1 when not
    // listening. An event loop watches it to call Serve.
    int GetDescriptor() const { return descriptor; }
    // Stops listening and removes the socket.
    void Close();

private:
    int descriptor = -1;
    std::string socketPath;
};

// Hands text to the listener at path. False with ERROR_FILE_NOT_FOUND when
// nobody listens there, or with the error of the connection.
bool SendToInstance(const std::string& path, const std::string& text);

// The connection to the listener of process processId, checked to be that
// process (pid and user, as the kernel reports the peer) before anything is
// sent on it: its runtime folder and desktop read from its environment,
// the socket named after its process name. -1 with ERROR_FILE_NOT_FOUND
// when it listens on none, ERROR_ACCESS_DENIED when its environment may not
// be read, its folder breaks the rules or the peer is not that process.
// Reads and writes on it give up after timeoutMilliseconds.
int ConnectToProcessInstance(DWORD processId, DWORD timeoutMilliseconds);
