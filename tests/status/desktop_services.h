// What a desktop session offers the status application, started by a test
// on its own X server: a tray host (wmdocker, a freedesktop system tray)
// and a private session bus with the notification daemon, where
// dbus-monitor records every Notify call. Each ends with its object.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

// A process started by a test, killed and reaped when it goes.
class TestProcess {
public:
    TestProcess() = default;
    ~TestProcess() { Stop(); }
    TestProcess(const TestProcess&) = delete;
    TestProcess& operator=(const TestProcess&) = delete;

    // Starts program with arguments; its standard output goes to outputPath
    // when given, to /dev/null otherwise; standard error to /dev/null.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& outputPath = "");
    void Stop();

private:
    pid_t process = -1;
};

class TrayHost {
public:
    // Starts wmdocker and waits until it owns the tray selection.
    bool Start();
    // The tray host's top-level window; 0 when none.
    unsigned long Window() const;

private:
    TestProcess docker;
};

class NotificationBus {
public:
    ~NotificationBus();
    // Starts a session bus (its address in DBUS_SESSION_BUS_ADDRESS from
    // now on), dbus-monitor recording Notify calls into folder, and, when
    // withDaemon, the notification daemon, waiting until each is there.
    bool Start(const std::string& folder, bool withDaemon);
    // Ends the notification daemon; the bus stays.
    void StopDaemon();
    // Waits until count Notify calls were recorded; the calls recorded.
    std::vector<std::string> WaitForNotifications(size_t count,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    TestProcess bus;
    TestProcess monitor;
    TestProcess daemon;
    std::string monitorPath;
    std::string previousAddress;
    bool hadAddress = false;
    bool started = false;
};

// The X window with this name under the root, 0 when none (xwininfo).
unsigned long FindWindowByName(const std::string& name);
// The mapped windows docked in a tray host's window (xwininfo).
size_t DockedIcons(unsigned long hostWindow);
// Maps a tray host's window (no window manager here shows it) and gives
// the centre of its first docked icon on the screen; (-1, -1) when none.
std::pair<int, int> ShowDockedIcon(unsigned long hostWindow);
// What xwininfo says of a window: "IsViewable", "IsUnMapped", ...
std::string MapState(unsigned long window);
