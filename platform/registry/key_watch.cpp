// Change notification of registry keys: an inotify watch on the folder of
// the open key. Values are replaced by rename and removed by unlink, so
// every change of a value is an event on its "v" entry; subkeys are "k"
// entries; temporaries (".") and the key's own name file never count.
#include "platform/base/last_error.h"
#include "platform/registry/reg_key.h"

#include <cerrno>
#include <climits>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

constexpr uint32_t entryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE;
constexpr uint32_t selfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_Q_OVERFLOW;

bool Counts(const inotify_event& event, DWORD filter)
{
    if (event.mask & selfEvents)
        return true;
    if (event.len == 0)
        return false;
    switch (event.name[0]) {
    case 'v': return filter & REG_NOTIFY_CHANGE_LAST_SET;
    case 'k': return filter & REG_NOTIFY_CHANGE_NAME;
    default: return false;
    }
}

// Reads every pending event; true when one of them counts under filter.
bool Drain(int queue, DWORD filter)
{
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool changed = false;
    for (;;) {
        const ssize_t got = read(queue, buffer, sizeof buffer);
        if (got <= 0)
            return changed || (got < 0 && errno != EAGAIN && errno != EINTR);
        for (ssize_t offset = 0; offset < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            changed = changed || Counts(*event, filter);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

} // namespace

bool wxRegKey::WatchForChanges(bool subtree, DWORD filter)
{
    filter &= REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
              REG_NOTIFY_CHANGE_SECURITY;
    if (subtree) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (watchArmed && watchFilter == filter)
        return true;
    if (!OpenFor(Read))
        return false;
    if (watchQueue < 0) {
        watchQueue = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watchQueue < 0)
            return FailWithErrno();
        // The folder of the open key, wherever it is renamed to.
        const std::string folder = "/proc/self/fd/" + std::to_string(descriptor);
        watchHandle = inotify_add_watch(watchQueue, folder.c_str(), entryEvents | IN_DELETE_SELF | IN_MOVE_SELF);
        if (watchHandle < 0) {
            FailWithErrno();
            close(watchQueue);
            watchQueue = -1;
            return false;
        }
    }
    // What happened before arming is already in the registry for the next read.
    Drain(watchQueue, filter);
    watchArmed = true;
    watchFilter = filter;
    return true;
}

bool wxRegKey::HasChanged()
{
    if (!watchArmed)
        return true;
    if (!Drain(watchQueue, watchFilter))
        return false;
    watchArmed = false;
    return true;
}
