/*
 * Counts inotify events per watched folder and turns the counts into one-shot event signals. Keys
 * and notifications each hold a share of a WatchedFolder, which the queue finds by its watch
 * descriptor. Pending events are first read into the counts, then compared with the counts each
 * notification started from, so reading on behalf of one key also signals the notifications on
 * others. The queue's one mutex guards the counts, the share numbers and both containers.
 * Functions that take a WatchQueue expect it held, while the functions outside the namespace take
 * it themselves.
 */
#include "platform/registry/key_watch_queue.h"

#include "platform/base/last_error.h"
#include "platform/io/event.h"
#include "platform/registry/reg_key.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/inotify.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

struct WatchedFolder {
    int handle = -1; // the watch descriptor in the instance
    int users = 0;   // the keys that share it
    // Set once the mark is gone from the instance; the handle then means nothing and must not be
    // removed again.
    bool dropped = false;
    KeyChanges changes;
};

namespace {

constexpr uint32_t folderEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF;
// IN_IGNORED is not among the requested events because the kernel sends it unasked when a mark
// goes away.
constexpr uint32_t selfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;

struct Notification {
    std::shared_ptr<WatchedFolder> folder;
    // The counts when the notification was made; a difference from these is what fires it.
    KeyChanges seen;
    DWORD filter;
    HANDLE event;
};

struct WatchQueue {
    std::mutex lock;
    int instance = -1;
    pid_t owner = 0;
    std::map<int, std::shared_ptr<WatchedFolder>> folders; // by watch descriptor
    std::vector<Notification> notifications;
};

// Never destroyed: keys may still be closed by other static destructors.
WatchQueue& Queue()
{
    static WatchQueue& queue = *new WatchQueue;
    return queue;
}

void Drop(WatchedFolder& folder)
{
    folder.dropped = true;
    ++folder.changes.self;
}

std::atomic<pid_t> currentProcess{0};

void LearnCurrentProcess()
{
    currentProcess.store(getpid(), std::memory_order_relaxed);
}

// Every registry read asks: kept rather than a system call each time (a
// run asks once for each file it checks). A forked child learns its own.
pid_t CurrentProcess()
{
    // The initializer of a static runs once, even with several threads arriving together. Should
    // the fork handler fail to register, the kept number could be stale in a child, so getpid is
    // asked each time instead.
    static const bool learnsAfterFork = [] {
        LearnCurrentProcess();
        return pthread_atfork(nullptr, nullptr, LearnCurrentProcess) == 0;
    }();
    return learnsAfterFork ? currentProcess.load(std::memory_order_relaxed) : getpid();
}

// REQUIRES: queue.lock held.
void ForgetInheritedInstance(WatchQueue& queue)
{
    if (queue.owner == CurrentProcess())
        return;
    if (queue.instance >= 0)
        close(queue.instance);
    // The child has no marks of its own yet, so inherited folders count as changed: a key that
    // compares its counts reports a change instead of waiting for events that will not come.
    for (auto& [handle, folder] : queue.folders)
        Drop(*folder);
    queue.folders.clear();
    queue.notifications.clear();
    queue.instance = -1;
    queue.owner = CurrentProcess();
}

// REQUIRES: queue.lock held. Kernels hand out watch descriptors in turn, so
// a descriptor whose mark was dropped (IN_IGNORED) does not come back soon.
void Count(WatchQueue& queue, const inotify_event& event)
{
    // An overflow event carries no usable watch descriptor, so the loss is charged to each folder
    // and each kind of count.
    if (event.mask & IN_Q_OVERFLOW) {
        for (auto& [handle, folder] : queue.folders) {
            ++folder->changes.values;
            ++folder->changes.subkeys;
            ++folder->changes.self;
        }
        return;
    }
    const auto found = queue.folders.find(event.wd);
    // Removing a mark queues an IN_IGNORED for a descriptor already erased here; such late events
    // end at this test.
    if (found == queue.folders.end())
        return;
    WatchedFolder& folder = *found->second;
    if (event.mask & selfEvents)
        ++folder.changes.self;
    if (event.len > 0 && event.name[0] == 'v')
        ++folder.changes.values;
    if (event.len > 0 && event.name[0] == 'k')
        ++folder.changes.subkeys;
    // Erasing comes last because the counts above are reached through this entry. The folder
    // object lives on with the keys that share it.
    if (event.mask & IN_IGNORED) {
        folder.dropped = true;
        queue.folders.erase(found);
    }
}

bool Changed(const KeyChanges& now, const KeyChanges& seen, DWORD filter)
{
    // A change of the folder itself counts under any filter, even 0.
    return now.self != seen.self || ((filter & REG_NOTIFY_CHANGE_LAST_SET) && now.values != seen.values) ||
           ((filter & REG_NOTIFY_CHANGE_NAME) && now.subkeys != seen.subkeys);
}

// REQUIRES: queue.lock held.
void ReleaseFolder(WatchQueue& queue, std::shared_ptr<WatchedFolder>& watch)
{
    // With three users, two releases only lower the number and the third removes the mark. A
    // dropped folder skips this, as its handle is no longer in the map.
    if (!watch->dropped && --watch->users == 0) {
        inotify_rm_watch(queue.instance, watch->handle);
        queue.folders.erase(watch->handle);
    }
    watch.reset();
}

// REQUIRES: queue.lock held.
void SignalNotifications(WatchQueue& queue)
{
    for (auto at = queue.notifications.begin(); at != queue.notifications.end();) {
        if (!Changed(at->folder->changes, at->seen, at->filter)) {
            ++at;
            continue;
        }
        // The event is set before the entry is erased, and erase returns the next entry, so the
        // loop goes on without skipping one.
        SetEvent(at->event);
        ReleaseFolder(queue, at->folder);
        at = queue.notifications.erase(at);
    }
}

// REQUIRES: queue.lock held.
void ReadEvents(WatchQueue& queue)
{
    // Room for at least 16 events with the longest names; read fails if the buffer cannot hold the
    // next event. The alignment is needed for the cast below.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    while (queue.instance >= 0) {
        const ssize_t got = read(queue.instance, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno != EAGAIN) {
            // Events may be lost: every folder counts as changed.
            inotify_event lost{};
            lost.mask = IN_Q_OVERFLOW;
            Count(queue, lost);
        }
        if (got <= 0)
            break;
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            Count(queue, *event);
            // The length includes the padding after the name, so the sum lands on the next event's
            // header.
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// REQUIRES: queue.lock held.
void Drain(WatchQueue& queue)
{
    ReadEvents(queue);
    SignalNotifications(queue);
}

} // namespace

std::shared_ptr<WatchedFolder> WatchKeyFolder(int folder)
{
    WatchQueue& queue = Queue();
    std::lock_guard guard(queue.lock);
    ForgetInheritedInstance(queue);
    if (queue.instance < 0) {
        queue.instance = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (queue.instance < 0) {
            FailWithErrno();
            return nullptr;
        }
    }
    // Marks the kernel has dropped are forgotten before their folder could
    // be watched again.
    Drain(queue);
    const std::string path = "/proc/self/fd/" + std::to_string(folder);
    const int handle = inotify_add_watch(queue.instance, path.c_str(), folderEvents);
    if (handle < 0) {
        FailWithErrno();
        return nullptr;
    }
    // The kernel returns the same descriptor for a folder already marked, so a second key finds
    // the existing entry here and only adds itself as a user.
    std::shared_ptr<WatchedFolder>& watched = queue.folders[handle];
    if (!watched) {
        watched = std::make_shared<WatchedFolder>();
        watched->handle = handle;
    }
    ++watched->users;
    return watched;
}

void UnwatchKeyFolder(std::shared_ptr<WatchedFolder>& watch)
{
    if (!watch)
        return;
    WatchQueue& queue = Queue();
    std::lock_guard guard(queue.lock);
    ForgetInheritedInstance(queue);
    ReleaseFolder(queue, watch);
}

KeyChanges ReadKeyChanges(const WatchedFolder& watch)
{
    WatchQueue& queue = Queue();
    std::lock_guard guard(queue.lock);
    ForgetInheritedInstance(queue);
    Drain(queue);
    return watch.changes;
}

bool NotifyKeyChange(int folder, DWORD filter, HANDLE event)
{
    std::shared_ptr<WatchedFolder> watch = WatchKeyFolder(folder);
    if (!watch)
        return false;
    WatchQueue& queue = Queue();
    std::lock_guard guard(queue.lock);
    // Events already waiting are counted before the baseline is copied; otherwise a change from
    // before this call could fire the notification.
    Drain(queue);
    queue.notifications.push_back({watch, watch->changes, filter, event});
    return true;
}

void CancelKeyChangeNotifications(HANDLE event)
{
    WatchQueue& queue = Queue();
    std::lock_guard guard(queue.lock);
    for (auto at = queue.notifications.begin(); at != queue.notifications.end();) {
        if (at->event != event) {
            ++at;
            continue;
        }
        ReleaseFolder(queue, at->folder);
        at = queue.notifications.erase(at);
    }
}

int DuplicateKeyWatchDescriptor()
{
    WatchQueue& queue = Queue();
    std::lock_guard guard(queue.lock);
    ForgetInheritedInstance(queue);
    if (queue.notifications.empty() || queue.instance < 0)
        return -1;
    // The duplicate refers to the same queue of events, so the caller can poll and close it
    // without closing the shared instance.
    return fcntl(queue.instance, F_DUPFD_CLOEXEC, 0);
}

void ReadPendingKeyChanges()
{
    WatchQueue& queue = Queue();
    std::lock_guard guard(queue.lock);
    ForgetInheritedInstance(queue);
    Drain(queue);
}
