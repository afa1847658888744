/*
 * Turns inotify's events, which carry a watch number and a bare name, into FileEvents with full
 * paths. Watch and AddTree fill the map from watch number to folder path, and Read looks up each
 * event there. Read also keeps the map true as folders appear, move, leave or vanish, so events
 * must be handled in queue order. Running out of watches is noted in AddTree and reported as a
 * loss by the next Read.
 */
#include "filter/inotify_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// IN_DONT_FOLLOW and IN_ONLYDIR keep links and plain files from being watched; IN_EXCL_UNLINK ends
// the events of files that are deleted but still held open.
constexpr std::uint32_t kWatchMask = IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR |
                                     IN_DONT_FOLLOW | IN_EXCL_UNLINK;

} // namespace

std::unique_ptr<InotifySource> InotifySource::Create(std::string& reason)
{
    // Non-blocking, so that read fails on an empty queue and ends the loop in Read instead of
    // stalling the daemon.
    const int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<InotifySource>(new InotifySource(descriptor));
}

InotifySource::~InotifySource()
{
    close(descriptor);
}

void InotifySource::Watch(const std::vector<std::string>& watched,
                          std::vector<std::pair<std::string, std::string>>& unwatched)
{
    // New watches first (a folder watched before keeps its watch), then the
    // watches no longer wanted go: nothing watched throughout is missed.
    for (const std::string& folder : watched) {
        struct stat info;
        if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            unwatched.emplace_back(folder, std::strerror(errno ? errno : ENOTDIR));
            continue;
        }
        if (!AddTree(folder, info.st_dev, nullptr))
            unwatched.emplace_back(folder, std::strerror(errno));
    }
    for (auto at = folders.begin(); at != folders.end();) {
        const bool wanted = std::any_of(watched.begin(), watched.end(),
                                        [&](const std::string& folder) { return IsBelowOrAt(at->second, folder); });
        if (wanted) {
            ++at;
        } else {
            inotify_rm_watch(descriptor, at->first);
            at = folders.erase(at);
        }
    }
}

bool InotifySource::AddTree(const std::string& folder, dev_t device, std::vector<FileEvent>* found)
{
    // The watch comes before the listing, so an entry created in between is not missed, though it
    // may be reported twice. Adding a folder again returns its existing watch number.
    const int watch = inotify_add_watch(descriptor, folder.c_str(), kWatchMask);
    if (watch < 0) {
        outOfWatches = outOfWatches || errno == ENOSPC;
        return false;
    }
    folders[watch] = folder;
    DIR* listing = opendir(folder.c_str());
    if (!listing)
        return true;
    bool complete = true;
    while (const dirent* entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // Without the special case, entries of the root would get a double slash: "//etc" instead
        // of "/etc".
        const std::string path = (folder == "/" ? "" : folder) + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (found)
            found->push_back({FileEvent::Created | FileEvent::Modified, S_ISDIR(info.st_mode), path, {}});
        // The recursive call stands first in the condition, so one failed subfolder does not stop
        // its siblings from being watched.
        if (S_ISDIR(info.st_mode) && info.st_dev == device)
            complete = AddTree(path, device, found) && complete;
    }
    closedir(listing);
    return complete;
}

void InotifySource::RemoveTree(const std::string& folder)
{
    for (auto at = folders.begin(); at != folders.end();) {
        if (IsBelowOrAt(at->second, folder)) {
            inotify_rm_watch(descriptor, at->first);
            at = folders.erase(at);
        } else {
            ++at;
        }
    }
}

// A watch follows the folder itself and not its name, so only the stored paths change: moving /a
// to /b turns /a/x into /b/x.
void InotifySource::MoveTree(const std::string& from, const std::string& to)
{
    for (auto& [watch, folder] : folders) {
        if (IsBelowOrAt(folder, from))
            folder = to + folder.substr(from.size());
    }
}

void InotifySource::Read(std::vector<FileEvent>& events, bool& lost)
{
    alignas(inotify_event) char buffer[64 * 1024];
    // Renames of this read waiting for their other end, by cookie.
    std::unordered_map<std::uint32_t, size_t> movedFrom;
    // FIONREAD counts the bytes of the queued events, names included.
    const long queuedBytes = QueuedEventSize(descriptor);
    // Only what was queued at the start is read, so a busy file system cannot hold the loop. If
    // the size is unknown, one buffer's worth is read.
    for (size_t queued = queuedBytes < 0 ? sizeof buffer : size_t(queuedBytes); queued > 0;) {
        const ssize_t length = read(descriptor, buffer, sizeof buffer);
        if (length <= 0)
            break;
        queued -= std::min(queued, size_t(length));
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The length includes the padding after the name: "a.txt" takes 16 bytes, so with the
            // 16-byte header the next event starts 32 bytes on.
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                lost = true;
                continue;
            }
            // Sent when a watch ends, also after inotify_rm_watch, in which case the entry is
            // already gone and erasing does nothing.
            if (event->mask & IN_IGNORED) {
                folders.erase(event->wd);
                continue;
            }
            const auto folder = folders.find(event->wd);
            // Events queued before their watch was dropped no longer have a folder, and an event
            // without a name gives no path to report.
            if (folder == folders.end() || event->len == 0)
                continue;
            const std::string path = (folder->second == "/" ? "" : folder->second) + "/" + event->name;
            const bool directory = event->mask & IN_ISDIR;
            if (event->mask & IN_MOVED_TO) {
                const auto pair = movedFrom.find(event->cookie);
                if (pair != movedFrom.end()) {
                    // The event reported for the old name becomes the whole rename, keeping its
                    // place in the order.
                    FileEvent& rename = events[pair->second];
                    rename.kinds = FileEvent::MovedFrom | FileEvent::MovedTo;
                    rename.newPath = path;
                    if (directory)
                        MoveTree(rename.path, path);
                    movedFrom.erase(pair);
                    continue;
                }
            }
            FileEvent change{0, directory, path, {}};
            if (event->mask & IN_MODIFY)
                change.kinds |= FileEvent::Modified;
            if (event->mask & IN_CREATE)
                change.kinds |= FileEvent::Created;
            if (event->mask & IN_DELETE)
                change.kinds |= FileEvent::Deleted;
            if (event->mask & IN_MOVED_FROM) {
                change.kinds |= FileEvent::MovedFrom;
                // An index and not a pointer, because events may reallocate as it grows.
                movedFrom[event->cookie] = events.size();
            }
            if (event->mask & IN_MOVED_TO)
                change.kinds |= FileEvent::MovedTo;
            events.push_back(change);
            // A folder that appears is watched, and what it already holds reported.
            struct stat info;
            // A rename paired above never gets here, as its subfolders keep their watches. A
            // folder moved in from an unwatched place does, and needs new ones.
            if (directory && (event->mask & (IN_CREATE | IN_MOVED_TO)) && lstat(path.c_str(), &info) == 0)
                AddTree(path, info.st_dev, &events);
        }
    }
    // Folders moved away from every watched folder.
    for (const auto& [cookie, index] : movedFrom) {
        if (events[index].directory)
            RemoveTree(events[index].path);
    }
    if (outOfWatches) {
        lost = true;
        outOfWatches = false;
    }
}
