// One instance of a desktop program per desktop. On Windows a second start
// finds the first one's windows and sends them a command; here the first
// start listens on an AF_UNIX socket in the user's runtime folder, and a
// second start connects to it and hands over one short text (its command
// line's request) before it exits.
//
// The runtime folder is $XDG_RUNTIME_DIR, accepted only when it is a folder
// (not a link) of the calling process's user that nobody else may enter,
// so no other user can put a socket in the program's way or reach it. The
// listener still takes a text only from a peer of its own user, as the
// kernel reports it for the socket.
//
// Thread-safety: a listener is used by one thread at a time; the free
// functions are safe from any thread.
#pragma once

#include <optional>
#include <string>

// The runtime folder (POSIX path), or empty with ERROR_PATH_NOT_FOUND (not
// set, not absolute, missing) or ERROR_ACCESS_DENIED (a link, someone
// else's, or open to others).
std::string GetUserRuntimeFolder();

// The longest text handed over; a longer one is dropped whole.
constexpr size_t InstanceTextLimit = 4096;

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
    // The text of the next waiting start, without waiting for one to come:
    // none when nobody waits. A start of another user, or one that sends
    // more than InstanceTextLimit bytes or stalls for a second, is dropped.
    std::optional<std::string> Accept();
    // Stops listening and removes the socket.
    void Close();

private:
    int descriptor = -1;
    std::string socketPath;
};

// Hands text to the listener at path. False with ERROR_FILE_NOT_FOUND when
// nobody listens there, or with the error of the connection.
bool SendToInstance(const std::string& path, const std::string& text);
