/*
 * Runs the daemon: Run waits with epoll for device requests, signals, a drain timer and the change
 * sources. A readable source only starts the timer; when that expires, Drain reads the sources,
 * passes their events to the recorder and flushes the log. Rewatch spreads the listed folders over
 * fanotify and inotify. Whatever could not be observed is logged as a gap, which keeps the log
 * honest about what it misses.
 */
#include "filter/filter_daemon.h"

#include "filter/fanotify_source.h"
#include "filter/inotify_source.h"
#include "platform/base/last_error.h"
#include "runtime/filter/filter_interface.h"
#include "runtime/threads/time_utils.h"
#include "runtime/filter/filter_interface.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace {

std::int64_t Now()
{
    return std::int64_t(GetCurrentFileTime());
}

// From the first event of a batch to its drain; every device request
// drains first, so the service never waits for it.
constexpr long kDrainDelayNanoseconds = 50 * 1000 * 1000;

} // namespace

FilterDaemon::FilterDaemon(const FilterDaemonOptions& options)
    : recorder(log, lists), requests(
                                log, lists, [this] { Drain(); }, [this] { Rewatch(); })
{
    std::string reason = "the --inotify option";
    if (!options.inotifyOnly)
        fanotify = FanotifySource::Create(reason);
    if (!fanotify)
        std::fprintf(stderr, "<4>fanotify is not available (%s); watching with recursive inotify\n", reason.c_str());
    std::string inotifyReason;
    // Inotify is created even beside a working fanotify, because Rewatch hands it the folders that
    // fanotify refuses.
    inotify = InotifySource::Create(inotifyReason);
    if (!inotify)
        std::fprintf(stderr, "<3>inotify is not available (%s)\n", inotifyReason.c_str());
}

FilterDaemon::~FilterDaemon() = default;

void FilterDaemon::Rewatch()
{
    std::vector<std::pair<std::string, std::string>> unwatched;
    // A listed folder that does not exist (yet) has nothing to log: fanotify
    // marks the file system it would be on, inotify leaves it.
    std::vector<std::string> folders;
    for (const std::string& folder : lists.WatchedFolders()) {
        std::string existing = folder;
        struct stat info;
        // Climbs to the nearest existing ancestor: /srv/a/b becomes /srv/a, then /srv. For /x the
        // slash is at 0, and the minimum of 1 keeps the root. Events from the wider folder do no
        // harm, since the recorder checks each path against lists.
        while (stat(existing.c_str(), &info) != 0 && existing != "/")
            existing = existing.substr(0, std::max<size_t>(existing.rfind('/'), 1));
        if (existing == folder || fanotify)
            folders.push_back(existing);
        else
            std::fprintf(stderr, "<6>Not watching %s: it does not exist\n", folder.c_str());
    }
    if (fanotify) {
        fanotify->Watch(folders, unwatched);
        // From here on folders holds just what fanotify refused, which is what inotify gets.
        folders.clear();
        for (const auto& [folder, reason] : unwatched) {
            std::fprintf(stderr, "<4>fanotify cannot watch %s (%s); watching it with recursive inotify\n",
                         folder.c_str(), reason.c_str());
            folders.push_back(folder);
        }
        unwatched.clear();
    }
    // Called with an empty list too: Watch replaces the earlier set, so folders that fanotify has
    // taken over are let go.
    if (inotify)
        inotify->Watch(folders, unwatched);
    else if (!folders.empty())
        unwatched.emplace_back(folders.front(), "no inotify");
    for (const auto& [folder, reason] : unwatched)
        std::fprintf(stderr, "<3>Unable to watch %s (%s)\n", folder.c_str(), reason.c_str());
    // What happens in a folder that is not watched is not logged.
    if (!unwatched.empty())
        log.Gap(Now());
}

void FilterDaemon::Drain()
{
    // What was queued when the drain began: every write that returned
    // before this call is in it, and a steady writer cannot keep the drain
    // (and so the device) busy for ever.
    const std::int64_t readTime = Now();
    std::vector<FileEvent> events;
    bool lost = false;
    for (ChangeSource* source : {fanotify.get(), inotify.get()}) {
        if (source)
            source->Read(events, lost);
    }
    if (lost) {
        std::fprintf(stderr, "<4>File events were lost; the service recovers the file states\n");
        log.Gap(readTime);
    }
    const std::int64_t time = Now();
    // The events carry no time of their own; the whole batch shares one.
    for (const FileEvent& event : events)
        recorder.Record(event, time);
    log.Flush();
}

bool FilterDaemon::Poll(int poller, int operation, int descriptor, std::uint32_t events)
{
    epoll_event event{};
    // EPOLL_CTL_MOD replaces the data as well as the mask, so the descriptor is set for each
    // operation.
    event.events = events;
    event.data.fd = descriptor;
    if (epoll_ctl(poller, operation, descriptor, &event) == 0)
        return true;
    std::fprintf(stderr, "<3>Unable to wait for descriptor %d (%s)\n", descriptor, std::strerror(errno));
    return false;
}

// Returns 0 after SIGTERM or SIGINT, 1 when serving could not start or waiting failed.
int FilterDaemon::Run()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // The signals must be blocked for signalfd to receive them; otherwise their default action
    // would end the process before the shutdown line is logged.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalDescriptor = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (!listener.Listen(GetFilterDeviceName().wc_str()) || signalDescriptor < 0) {
        std::fprintf(stderr, "<3>Unable to serve %s (error %u)\n", GetFilterDeviceName().utf8_string().c_str(),
                     unsigned(GetLastError()));
        if (signalDescriptor >= 0)
            close(signalDescriptor);
        return 1;
    }
    // Startup precedes any gap that Rewatch logs, and Rewatch works from lists as Restore left it.
    log.Startup(Now());
    requests.Restore();
    Rewatch();
    log.Flush();

    const int poller = epoll_create1(EPOLL_CLOEXEC);
    const int drainTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    std::vector<int> sources;
    for (ChangeSource* source : {fanotify.get(), inotify.get()}) {
        if (source)
            sources.push_back(source->Descriptor());
    }
    // A source that turns readable is left alone until the drain it asks
    // for: the events of a busy file system are read in batches, not one
    // wake-up each.
    const auto watchSources = [&] {
        // EPOLLONESHOT disables a source after one wake-up and this arms it again. Events that
        // arrived in the meantime are reported at once, so none wait unnoticed.
        return std::all_of(sources.begin(), sources.end(), [&](int descriptor) {
            return Poll(poller, EPOLL_CTL_MOD, descriptor, EPOLLIN | EPOLLONESHOT);
        });
    };
    bool polling = poller >= 0 && drainTimer >= 0 && Poll(poller, EPOLL_CTL_ADD, listener.Descriptor(), EPOLLIN) &&
                   Poll(poller, EPOLL_CTL_ADD, signalDescriptor, EPOLLIN) &&
                   Poll(poller, EPOLL_CTL_ADD, drainTimer, EPOLLIN);
    for (const int descriptor : sources)
        polling = polling && Poll(poller, EPOLL_CTL_ADD, descriptor, EPOLLIN | EPOLLONESHOT);
    if (poller < 0 || drainTimer < 0)
        std::fprintf(stderr, "<3>Unable to wait for events (%s)\n", std::strerror(errno));
    else if (polling)
        std::fprintf(stderr, "<6>Serving %s\n", GetFilterDeviceName().utf8_string().c_str());
    bool stopping = false;
    while (polling && !stopping) {
        // Room for the listener, the signals, the timer and the two sources.
        epoll_event ready[5];
        const int count = epoll_wait(poller, ready, 5, -1);
        // After an interruption count is -1, the loop below is skipped and the wait starts again.
        if (count < 0 && errno != EINTR) {
            std::fprintf(stderr, "<3>Unable to wait for events (%s)\n", std::strerror(errno));
            polling = false;
        }
        for (int i = 0; polling && i < count; ++i) {
            const int descriptor = ready[i].data.fd;
            if (descriptor == signalDescriptor) {
                // The rest of this batch is still handled before the loop ends.
                stopping = true;
            } else if (descriptor == listener.Descriptor()) {
                listener.Serve([this](const DeviceRequest& request) { return requests.Answer(request); });
            } else if (descriptor == drainTimer) {
                std::uint64_t expirations = 0;
                // The read also clears the timer's readiness. If a source earlier in the batch has
                // set the timer anew, its count is back to zero, the read fails and the drain
                // waits for the new expiry.
                if (read(drainTimer, &expirations, sizeof expirations) == sizeof expirations) {
                    Drain();
                    polling = watchSources();
                }
            } else {
                itimerspec delay{};
                delay.it_value.tv_nsec = kDrainDelayNanoseconds;
                // The timer fires once, as no interval is set. Each source can restart it once per
                // drain: the first at 0 ms and the second at 49 ms put the expiry at 99 ms.
                timerfd_settime(drainTimer, 0, &delay, nullptr);
            }
        }
    }
    // Logs what is still queued ahead of the closing line.
    Drain();
    int exitCode = 0;
    if (stopping) {
        log.Shutdown(Now());
    } else {
        // Nothing more is logged from now: the service must take it for
        // blindness, not for a clean stop.
        log.Gap(Now());
        exitCode = 1;
    }
    log.Flush();
    listener.Close();
    // The sources' descriptors are not in this list; they stay with their objects.
    for (const int descriptor : {poller, drainTimer, signalDescriptor}) {
        if (descriptor >= 0)
            close(descriptor);
    }
    return exitCode;
}
