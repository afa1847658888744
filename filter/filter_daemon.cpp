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
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

std::int64_t Now()
{
    return std::int64_t(GetCurrentFileTime());
}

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
        while (stat(existing.c_str(), &info) != 0 && existing != "/")
            existing = existing.substr(0, std::max<size_t>(existing.rfind('/'), 1));
        if (existing == folder || fanotify)
            folders.push_back(existing);
        else
            std::fprintf(stderr, "<6>Not watching %s: it does not exist\n", folder.c_str());
    }
    if (fanotify) {
        fanotify->Watch(folders, unwatched);
        folders.clear();
        for (const auto& [folder, reason] : unwatched) {
            std::fprintf(stderr, "<4>fanotify cannot watch %s (%s); watching it with recursive inotify\n",
                         folder.c_str(), reason.c_str());
            folders.push_back(folder);
        }
        unwatched.clear();
    }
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
    // Read until both queues stay empty: every write that returned before
    // this call is in one of them by now.
    for (;;) {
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
        if (events.empty() && !lost)
            break;
        const std::int64_t time = Now();
        for (const FileEvent& event : events)
            recorder.Record(event, time);
    }
    log.Flush();
}

int FilterDaemon::Run()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int signalDescriptor = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (!listener.Listen(GetFilterDeviceName().wc_str()) || signalDescriptor < 0) {
        std::fprintf(stderr, "<3>Unable to serve %s (error %u)\n", GetFilterDeviceName().utf8_string().c_str(),
                     unsigned(GetLastError()));
        if (signalDescriptor >= 0)
            close(signalDescriptor);
        return 1;
    }
    log.Startup(Now());
    requests.Restore();
    Rewatch();
    log.Flush();

    const int poller = epoll_create1(EPOLL_CLOEXEC);
    for (const int descriptor : {listener.Descriptor(), signalDescriptor, fanotify ? fanotify->Descriptor() : -1,
                                 inotify ? inotify->Descriptor() : -1}) {
        if (descriptor < 0)
            continue;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = descriptor;
        epoll_ctl(poller, EPOLL_CTL_ADD, descriptor, &event);
    }
    std::fprintf(stderr, "<6>Serving %s\n", GetFilterDeviceName().utf8_string().c_str());
    bool stopping = false;
    while (!stopping) {
        epoll_event ready[4];
        const int count = epoll_wait(poller, ready, 4, -1);
        if (count < 0 && errno != EINTR)
            break;
        for (int i = 0; i < count; ++i) {
            const int descriptor = ready[i].data.fd;
            if (descriptor == signalDescriptor) {
                stopping = true;
            } else if (descriptor == listener.Descriptor()) {
                listener.Serve([this](const DeviceRequest& request) { return requests.Answer(request); });
            } else {
                Drain();
            }
        }
    }
    Drain();
    log.Shutdown(Now());
    log.Flush();
    listener.Close();
    close(poller);
    close(signalDescriptor);
    return 0;
}
