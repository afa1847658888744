/*
 * Starts the desktop programs that tests need, a tray and a private session bus with a monitor and
 * an optional notification daemon, and reads back what reached them. A start only forks, so
 * readiness is polled for separately: by the tray's selection, a line in an output file or a name
 * on the bus. While the private bus is in use, DBUS_SESSION_BUS_ADDRESS of this process points to
 * it, and programs started later inherit that; the destructor puts the old value back.
 * Notifications are parsed from the monitor's output file, and windows are examined through
 * xwininfo or Xlib.
 */
#include "tests/status/desktop_services.h"

#include "tests/conf/conf_fixture.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

constexpr auto PollInterval = 20ms;

// Standard output of a program run to its end.
std::string Output(const std::string& command)
{
    std::string text;
    // A command that cannot be run gives an empty text, the same as one that prints nothing; the
    // exit status is not reported.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t count;
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, count);
        pclose(pipe);
    }
    return text;
}

template <typename Condition>
bool WaitUntil(Condition done, std::chrono::milliseconds limit)
{
    // The condition is tested before the time, so it is tried at least once even with a limit of
    // zero. The wait can exceed the limit by one interval and the time the condition itself takes.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(PollInterval);
    }
    return true;
}

// A file that does not exist yet reads as empty, which lets callers poll for its contents.
std::string ReadAll(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool TrayOwned()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    // A tray announces itself by owning a selection named after its screen, _NET_SYSTEM_TRAY_S0
    // for screen 0.
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False));
    XCloseDisplay(display);
    return owner != None;
}

bool HasNotificationDaemon()
{
    // The question goes to the bus named in the environment. Without a bus the output is empty and
    // the answer is false.
    return Output("dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                  "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null")
               .find("boolean true") != std::string::npos;
}

// The Notify calls in dbus-monitor's output, each "summary|body|expiry":
// the call's strings at the first level are the application's name, the
// icon, the summary and the body; its last integer the expiry. A call
// counts once its expiry, its last argument, is there: the output may be
// read while dbus-monitor is writing a call, or a line of it.
std::vector<std::string> ParseNotifications(const std::string& output)
{
    std::vector<std::string> calls;
    // Only whole lines are parsed. Without any line end, npos + 1 is 0 and nothing is left.
    std::istringstream lines(output.substr(0, output.rfind('\n') + 1));
    std::vector<std::string> strings;
    std::string expiry;
    bool inCall = false;
    // Closes the call collected so far: it is kept only when complete, and the collected values
    // are cleared either way.
    const auto finish = [&] {
        if (inCall && strings.size() >= 4 && !expiry.empty())
            calls.push_back(strings[2] + "|" + strings[3] + "|" + expiry);
        strings.clear();
        expiry.clear();
    };
    for (std::string line; std::getline(lines, line);) {
        // Each message's header starts in the first column and so ends the message before it.
        if (line.rfind("method call", 0) == 0 || line.rfind("signal", 0) == 0 || line.rfind("method return", 0) == 0 ||
            line.rfind("error", 0) == 0) {
            finish();
            inCall = line.rfind("method call", 0) == 0 && line.find("member=Notify") != std::string::npos;
        } else if (inCall && line.rfind("   string \"", 0) == 0) {
            // The prefix has 11 characters and the closing quote is one more: a line of 14
            // characters holding "Hi" gives 14 - 12 = 2 characters from position 11.
            strings.push_back(line.substr(11, line.size() - 12));
        } else if (inCall && line.rfind("   int32 ", 0) == 0) {
            // A later integer overwrites an earlier one, so the last stays. The uint32 argument
            // does not match this prefix.
            expiry = line.substr(9);
        }
    }
    finish();
    return calls;
}

// The process's shared connection to the session bus (the notification
// library's) ends the process when the bus goes, unless told otherwise.
// The toolkit has loaded the bus library: its functions are looked up.
void KeepProcessWhenBusCloses()
{
    constexpr int SessionBus = 2;
    using GetBus = void* (*)(int type, void* cancellable, void** error);
    using SetExitOnClose = void (*)(void* connection, int exit);
    using Unref = void (*)(void* object);
    const auto getBus = reinterpret_cast<GetBus>(dlsym(RTLD_DEFAULT, "g_bus_get_sync"));
    const auto setExitOnClose = reinterpret_cast<SetExitOnClose>(dlsym(RTLD_DEFAULT, "g_dbus_connection_set_exit_on_close"));
    const auto unref = reinterpret_cast<Unref>(dlsym(RTLD_DEFAULT, "g_object_unref"));
    if (!getBus || !setExitOnClose || !unref)
        return;
    // The call returns the shared connection with a reference, which is given back below; the
    // setting stays with the connection for its other holders.
    if (void* connection = getBus(SessionBus, nullptr, nullptr)) {
        setExitOnClose(connection, 0);
        unref(connection);
    }
}

} // namespace

// True means only that the fork succeeded. A program that cannot be executed ends its child with
// 127, so callers have to wait for a sign of life.
bool TestProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& outputPath)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // Truncating matters: text left by an earlier run would otherwise be taken for this program's.
    // Close-on-exec drops these descriptors in the child, while the copies made by dup2 stay open.
    const int output = open(outputPath.empty() ? "/dev/null" : outputPath.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
    process = fork();
    if (process == 0) {
        dup2(nothing, 0);
        dup2(output, 1);
        dup2(nothing, 2);
        execvp(program.c_str(), argv.data());
        // _exit skips the exit handlers and stream buffers inherited from the test process, which
        // would otherwise run or be flushed twice.
        _exit(127);
    }
    close(output);
    close(nothing);
    return process > 0;
}

void TestProcess::Stop()
{
    // kill with 0 or -1 would signal the whole process group or every process it may reach, so a
    // process that never started is left out here.
    if (process <= 0)
        return;
    kill(process, SIGTERM);
    int status = 0;
    // Waits until the child has ended and collects it; a wait interrupted by a signal is repeated.
    while (waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
    process = -1;
}

bool TrayHost::Start()
{
    return docker.Start("wmdocker", {}) && WaitUntil(TrayOwned, 10s);
}

unsigned long TrayHost::Window() const
{
    return FindWindowByName("Docker");
}

NotificationBus::~NotificationBus()
{
    // This must come before the bus stops, since losing the connection could end the test process.
    if (started)
        KeepProcessWhenBusCloses();
    daemon.Stop();
    monitor.Stop();
    bus.Stop();
    if (!started)
        return;
    if (hadAddress)
        setenv("DBUS_SESSION_BUS_ADDRESS", previousAddress.c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

bool NotificationBus::Start(const std::string& folder, bool withDaemon)
{
    const std::string addressPath = folder + "/bus-address";
    // With --nofork the started child is the bus itself, so Stop reaches it. The line end shows
    // that the address was written completely.
    if (!bus.Start("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, addressPath) ||
        !WaitUntil([&] { return ReadAll(addressPath).find('\n') != std::string::npos; }, 10s))
        return false;
    std::string address = ReadAll(addressPath);
    address.resize(address.find('\n'));
    if (const char* previous = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        hadAddress = true;
        previousAddress = previous;
    }
    // Set before the environment changes, so the destructor restores it even when a later step
    // fails.
    started = true;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    monitorPath = folder + "/notify-calls";
    // NameAcquired shows that the monitor is connected; a call sent earlier could be missed.
    if (!monitor.Start("dbus-monitor", {"--session", "type='method_call',member='Notify'"}, monitorPath) ||
        !WaitUntil([&] { return ReadAll(monitorPath).find("NameAcquired") != std::string::npos; }, 10s))
        return false;
    return !withDaemon ||
           (daemon.Start("/usr/lib/notification-daemon/notification-daemon", {}) && WaitUntil(HasNotificationDaemon, 10s));
}

void NotificationBus::StopDaemon()
{
    daemon.Stop();
    WaitUntil([] { return !HasNotificationDaemon(); }, 10s);
}

std::vector<std::string> NotificationBus::WaitForNotifications(size_t count, std::chrono::milliseconds limit)
{
    std::vector<std::string> calls;
    WaitUntil(
        [&] {
            // The whole file is parsed again each time, so the count includes the calls since
            // Start. At the limit the calls found so far are returned, perhaps fewer than asked
            // for.
            calls = ParseNotifications(ReadAll(monitorPath));
            return calls.size() >= count;
        },
        limit);
    return calls;
}

unsigned long FindWindowByName(const std::string& name)
{
    std::istringstream lines(Output("xwininfo -root -tree"));
    // With both quotes and the colon, "Docker" does not match a window named "Docker2".
    const std::string quoted = "\"" + name + "\":";
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find("0x");
        // Base 16 accepts the 0x prefix, and the conversion stops at the space after the number.
        if (start != std::string::npos && line.find(quoted) != std::string::npos)
            return std::stoul(line.substr(start), nullptr, 16);
    }
    return 0;
}

size_t DockedIcons(unsigned long hostWindow)
{
    // The children's lines: "     0x200014 \"name\": (...) ..."; a removed
    // icon may stay as an unmapped child. The host's own window is not
    // mapped without a window manager, so no icon in it is viewable.
    std::istringstream lines(Output("xwininfo -children -id " + std::to_string(hostWindow)));
    size_t viewable = 0;
    bool children = false;
    for (std::string line; std::getline(lines, line);) {
        // The line with the number of children comes before their list; window lines count only
        // after it.
        if (line.find(" child") != std::string::npos) {
            children = true;
            continue;
        }
        const size_t start = line.find_first_not_of(' ');
        if (children && start != std::string::npos && line.compare(start, 2, "0x") == 0)
            viewable += MapState(std::stoul(line.substr(start), nullptr, 16)) != "IsUnMapped" ? 1 : 0;
    }
    return viewable;
}

std::pair<int, int> ShowDockedIcon(unsigned long hostWindow)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {-1, -1};
    // Mapping the host makes its mapped icons viewable; the sync waits until the server has
    // handled the request.
    XMapRaised(display, hostWindow);
    XSync(display, False);
    std::pair<int, int> centre{-1, -1};
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, hostWindow, &root, &parent, &children, &count)) {
        // Stops at the first mapped child with a centre: a 24 by 24 icon at 100,50 on the root
        // gives 112,62. Without one, the result stays -1,-1.
        for (unsigned int i = 0; i < count && centre.first < 0; ++i) {
            XWindowAttributes attributes;
            Window child = 0;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state != IsUnmapped)
                XTranslateCoordinates(display, children[i], root, attributes.width / 2, attributes.height / 2,
                                      &centre.first, &centre.second, &child);
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return centre;
}

std::string MapState(unsigned long window)
{
    std::istringstream lines(Output("xwininfo -id " + std::to_string(window)));
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("Map State: ");
        // The label has 11 characters, so the state's name alone is returned; a window that is not
        // found gives an empty text.
        if (at != std::string::npos)
            return line.substr(at + 11);
    }
    return std::string();
}
