/*
 * Listens for logind's signals on a bus connection of its own and passes them to one callback. The
 * Connection constructor opens the bus, adds both matches and then starts a thread in Run, which
 * lets sd-bus call the handlers and sleeps in poll between messages. The destructor wakes that
 * thread through an eventfd and joins it before anything is closed, so bus and wake need no lock.
 */
#include "platform/services/logind_events.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr char kLogindName[] = "org.freedesktop.login1";
constexpr char kLogindPath[] = "/org/freedesktop/login1";
constexpr char kManagerInterface[] = "org.freedesktop.login1.Manager";

// sd-bus names its deadlines in microseconds of CLOCK_MONOTONIC; -1: none.
int MillisecondsUntil(std::uint64_t deadline)
{
    if (deadline == UINT64_MAX)
        return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowMicroseconds = std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec) / 1000;
    if (deadline <= nowMicroseconds)
        return 0;
    // Rounded up, so that poll does not return just before the deadline and spin: 1 microsecond
    // left gives 1 ms, 1001 give 2.
    const std::uint64_t milliseconds = (deadline - nowMicroseconds + 999) / 1000;
    return milliseconds > INT_MAX ? INT_MAX : int(milliseconds);
}

} // namespace

struct LogindWatcher::Connection {
    explicit Connection(Callback callback) : callback(std::move(callback))
    {
        if (sd_bus_open_system(&bus) < 0) {
            bus = nullptr;
            return;
        }
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0 ||
            sd_bus_match_signal(bus, nullptr, kLogindName, kLogindPath, kManagerInterface, "PrepareForSleep",
                                OnPrepareForSleep, this) < 0 ||
            sd_bus_match_signal(bus, nullptr, kLogindName, kLogindPath, kManagerInterface, "SessionNew",
                                OnSessionNew, this) < 0) {
            // Leaves bus null and no thread started, which IsWatching reports as false.
            Close();
            return;
        }
        thread = std::thread(&Connection::Run, this);
    }

    ~Connection()
    {
        if (thread.joinable()) {
            const std::uint64_t one = 1;
            (void)write(wake, &one, sizeof one);
            // Must come before Close, as Run still polls both descriptors. The callback must not
            // destroy the watcher, since the thread would then join itself.
            thread.join();
        }
        Close();
    }

    void Close()
    {
        if (wake >= 0)
            close(wake);
        wake = -1;
        // The call accepts null and returns null, so Close may run in the constructor and again in
        // the destructor.
        bus = sd_bus_flush_close_unref(bus);
    }

    void Run()
    {
        for (;;) {
            int processed;
            // Handles messages until none is left, because poll cannot see those that sd-bus has
            // already read into its queue.
            while ((processed = sd_bus_process(bus, nullptr)) > 0) {
            }
            if (processed < 0)
                return; // the bus went away: no more notices
            std::uint64_t timeout = UINT64_MAX;
            sd_bus_get_timeout(bus, &timeout);
            const int events = sd_bus_get_events(bus);
            pollfd waits[2] = {{sd_bus_get_fd(bus), short(events < 0 ? POLLIN : events), 0}, {wake, POLLIN, 0}};
            if (poll(waits, 2, MillisecondsUntil(timeout)) < 0 && errno != EINTR)
                return;
            // The eventfd is written only by the destructor, so its value need not be read.
            if (waits[1].revents != 0)
                return;
        }
    }

    static int OnPrepareForSleep(sd_bus_message* message, void* context, sd_bus_error*)
    {
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) >= 0)
            static_cast<Connection*>(context)->callback(sleeping ? LogindNotice::Suspending : LogindNotice::Resumed,
                                                        0);
        return 0;
    }

    static int OnSessionNew(sd_bus_message* message, void* context, sd_bus_error*)
    {
        const char* name = nullptr;
        const char* path = nullptr;
        // The first character must be a digit because strtoul would also take leading spaces or a
        // sign.
        if (sd_bus_message_read(message, "so", &name, &path) < 0 || !name || *name < '0' || *name > '9')
            return 0;
        char* end = nullptr;
        errno = 0;
        const unsigned long number = std::strtoul(name, &end, 10);
        // The whole name must be a number that fits a DWORD: "12" is reported, "12a" is not.
        if (errno == 0 && *end == '\0' && number <= 0xFFFFFFFFul)
            static_cast<Connection*>(context)->callback(LogindNotice::SessionLogon, DWORD(number));
        return 0;
    }

    const Callback callback;
    sd_bus* bus = nullptr;
    int wake = -1;
    std::thread thread;
};

LogindWatcher::LogindWatcher(Callback callback) : connection(std::make_unique<Connection>(std::move(callback)))
{
}

// Defined here, where Connection is complete, as unique_ptr needs to delete it.
LogindWatcher::~LogindWatcher() = default;

// Tells how the start went: it stays true if Run ends later because the bus went away.
bool LogindWatcher::IsWatching() const
{
    return connection->bus != nullptr;
}
