/*
 * Turns fanotify events into FileEvents with full paths. Watch marks the file systems and keeps
 * one open folder of each; Read empties the queue and asks FindDirectory for the directory behind
 * each event's handle, which is opened through that kept folder. Cached directories carry verdicts
 * that depend on the watched folders and on directory names, so both Watch and Read clear the
 * cache when these change.
 */
#include "filter/fanotify_source.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// FAN_ONDIR is needed for subdirectories: without it their creation, deletion and renaming would
// not be reported.
constexpr unsigned long long kEventMask = FAN_MODIFY | FAN_CREATE | FAN_DELETE | FAN_ONDIR;
constexpr size_t kMaxCachedDirectories = 65536;

std::string FsidKey(const void* fsid)
{
    // The length is given explicitly because the raw bytes may contain zeros.
    return std::string(static_cast<const char*>(fsid), sizeof(__kernel_fsid_t));
}

} // namespace

std::unique_ptr<FanotifySource> FanotifySource::Create(std::string& reason)
{
    // FAN_REPORT_DFID_NAME delivers a directory handle and an entry name in place of an open
    // descriptor per event, so Read has none to close. FAN_NONBLOCK lets Read return once the
    // queue is empty.
    const int descriptor = fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_CLOEXEC | FAN_NONBLOCK,
                                         O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (descriptor < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<FanotifySource>(new FanotifySource(descriptor));
}

FanotifySource::~FanotifySource()
{
    for (const auto& [key, fileSystem] : mountFolders)
        close(fileSystem.folder);
    // The kernel drops the remaining marks with the last descriptor of the group, so they need no
    // removal of their own.
    close(descriptor);
}


void FanotifySource::Watch(const std::vector<std::string>& folders,
                           std::vector<std::pair<std::string, std::string>>& unwatched)
{
    // New marks first, then the marks no longer wanted go: a file system
    // watched before and after is watched throughout.
    std::map<std::string, MarkedFileSystem> marked;
    for (const std::string& folder : folders) {
        const int open = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct statfs info;
        if (open < 0 || fstatfs(open, &info) != 0) {
            // The reason is taken from errno before close can overwrite it.
            unwatched.emplace_back(folder, std::strerror(errno));
            if (open >= 0)
                close(open);
            continue;
        }
        // FAN_RENAME (Linux 5.17) names both ends of a rename in one event.
        std::uint64_t mask = kEventMask | FAN_RENAME;
        int result = fanotify_mark(descriptor, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, mask, open, nullptr);
        // A kernel that does not know FAN_RENAME rejects the whole mask with EINVAL. The second
        // try asks for the two halves of a rename, which then arrive without the link between old
        // and new name.
        if (result != 0 && errno == EINVAL) {
            mask = kEventMask | FAN_MOVED_FROM | FAN_MOVED_TO;
            result = fanotify_mark(descriptor, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, mask, open, nullptr);
        }
        // The fsid of an event is looked up under the same bytes in FindDirectory, so both keys
        // must be built by FsidKey.
        const std::string key = FsidKey(&info.f_fsid);
        if (result != 0) {
            unwatched.emplace_back(folder, std::strerror(errno));
            close(open);
        } else if (marked.count(key)) {
            // Two folders on one file system share a mark, and marking again only adds to it. The
            // first folder's descriptor stays in the map, this one is surplus.
            close(open);
        } else {
            marked[key] = {open, mask};
        }
    }
    for (const auto& [key, fileSystem] : mountFolders) {
        // Removal needs a descriptor on the file system, so it comes before the close. Where the
        // file system is still wanted, the mark stays and only the old folder descriptor goes, as
        // marked holds a fresh one.
        if (!marked.count(key))
            fanotify_mark(descriptor, FAN_MARK_REMOVE | FAN_MARK_FILESYSTEM, fileSystem.mask, fileSystem.folder,
                          nullptr);
        close(fileSystem.folder);
    }
    mountFolders = std::move(marked);
    watchedFolders = folders;
    directories.clear();
}

bool FanotifySource::Concerns(const std::string& path) const
{
    // Both directions count: with /a/b watched, /a/b/c and /a concern it, /a/x does not.
    return std::any_of(watchedFolders.begin(), watchedFolders.end(), [&](const std::string& folder) {
        return IsBelowOrAt(path, folder) || IsBelowOrAt(folder, path);
    });
}

// The reference points into the cache and is good until the cache is next cleared, which another
// lookup may do; the caller must finish with it first.
const FanotifySource::Directory& FanotifySource::FindDirectory(const void* fsid, const void* handle)
{
    // The key is put together on the stack: most events are looked up, and
    // a busy file system's events must not each cost an allocation.
    const auto* fileHandle = static_cast<const file_handle*>(handle);
    // The bound keeps the copy within key, whatever length the handle states.
    const size_t handleSize = sizeof(file_handle) + std::min<size_t>(fileHandle->handle_bytes, MAX_HANDLE_SZ);
    char key[sizeof(__kernel_fsid_t) + sizeof(file_handle) + MAX_HANDLE_SZ];
    std::memcpy(key, fsid, sizeof(__kernel_fsid_t));
    std::memcpy(key + sizeof(__kernel_fsid_t), handle, handleSize);
    const std::string_view keyView(key, sizeof(__kernel_fsid_t) + handleSize);
    if (const auto cached = directories.find(keyView); cached != directories.end())
        return cached->second;
    if (directories.size() >= kMaxCachedDirectories)
        directories.clear();
    // The entry is stored before the handle is resolved. Each early return below thus leaves an
    // empty path with both flags false, and later events with this handle are dismissed without
    // another attempt.
    Directory& directory = directories[std::string(keyView)];
    // open_by_handle_at may change the handle it is given: work on a copy.
    std::string copy(static_cast<const char*>(handle), handleSize);
    const auto found = mountFolders.find(FsidKey(fsid));
    if (found == mountFolders.end())
        return directory;
    const int open = open_by_handle_at(found->second.folder, reinterpret_cast<file_handle*>(copy.data()),
                                       O_PATH | O_CLOEXEC);
    if (open < 0)
        return directory;
    char link[64];
    // The link of an open descriptor in /proc names the directory's present path. readlink adds no
    // terminating zero, so the string is built from the returned length.
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", open);
    char path[PATH_MAX];
    const ssize_t length = readlink(link, path, sizeof path - 1);
    close(open);
    if (length <= 0)
        return directory;
    std::string result(path, size_t(length));
    static const std::string deleted = " (deleted)";
    // Linux appends this suffix to the link of a removed directory, whose old path must not be
    // logged.
    if (result.size() > deleted.size() && result.compare(result.size() - deleted.size(), deleted.size(), deleted) == 0)
        return directory;
    for (const std::string& folder : watchedFolders) {
        // With /a/b watched, /a gets holdsWatched, /a/b/c gets watched and /a/b gets both.
        directory.watched = directory.watched || IsBelowOrAt(result, folder);
        directory.holdsWatched = directory.holdsWatched || IsBelowOrAt(folder, result);
    }
    directory.path = std::move(result);
    return directory;
}

void FanotifySource::Read(std::vector<FileEvent>& events, bool& lost)
{
    alignas(fanotify_event_metadata) char buffer[64 * 1024];
    const pid_t self = getpid();
    // FIONREAD counts each queued event as its metadata alone, without the
    // records that follow it: a count of events, not of bytes.
    const long queuedSize = QueuedEventSize(descriptor);
    // The count bounds the call under a steady writer. With metadata of 24 bytes, 72 queued bytes
    // mean three events; a buffer already read is still handled to its end, even past the count.
    // Without a count, a single read is made.
    for (long queued = queuedSize < 0 ? 1 : queuedSize / long(FAN_EVENT_METADATA_LEN); queued > 0;) {
        const ssize_t length = read(descriptor, buffer, sizeof buffer);
        if (length <= 0)
            return;
        const auto* metadata = reinterpret_cast<const fanotify_event_metadata*>(buffer);
        ssize_t left = length;
        for (; FAN_EVENT_OK(metadata, left); metadata = FAN_EVENT_NEXT(metadata, left)) {
            --queued;
            // The overflow event describes no file, so there is nothing more to take from it.
            if (metadata->mask & FAN_Q_OVERFLOW) {
                lost = true;
                continue;
            }
            // Reporting the daemon's own log writes would cause new log lines, and those new
            // events again.
            if (metadata->pid == self)
                continue;
            FileEvent event;
            event.directory = metadata->mask & FAN_ONDIR;
            // Names read after this event must not come from before it,
            // where the names concern what is watched: a folder moved
            // elsewhere among unwatched ones keeps its verdict.
            const bool forgetPaths =
                event.directory && (metadata->mask & (FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO | FAN_RENAME));
            bool concernsWatched = false;
            if (metadata->mask & FAN_MODIFY)
                event.kinds |= FileEvent::Modified;
            if (metadata->mask & FAN_CREATE)
                event.kinds |= FileEvent::Created;
            if (metadata->mask & FAN_DELETE)
                event.kinds |= FileEvent::Deleted;
            if (metadata->mask & (FAN_MOVED_FROM | FAN_RENAME))
                event.kinds |= FileEvent::MovedFrom;
            if (metadata->mask & (FAN_MOVED_TO | FAN_RENAME))
                event.kinds |= FileEvent::MovedTo;
            // The information records lie between metadata_len and event_len, each giving its own
            // length.
            const char* end = reinterpret_cast<const char*>(metadata) + metadata->event_len;
            const char* at = reinterpret_cast<const char*>(metadata) + metadata->metadata_len;
            while (at + sizeof(fanotify_event_info_header) <= end) {
                const auto* header = reinterpret_cast<const fanotify_event_info_header*>(at);
                // A zero length would keep the loop on the spot, and one beyond the end would lead
                // outside the event.
                if (header->len == 0 || at + header->len > end)
                    break;
                if (header->info_type == FAN_EVENT_INFO_TYPE_DFID_NAME ||
                    header->info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ||
                    header->info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME) {
                    const auto* info = reinterpret_cast<const fanotify_event_info_fid*>(at);
                    const auto* handle = reinterpret_cast<const file_handle*>(info->handle);
                    // The entry's name follows the handle's variable-length bytes and ends in a
                    // zero.
                    const char* name = reinterpret_cast<const char*>(handle->f_handle) + handle->handle_bytes;
                    const Directory& folder = FindDirectory(&info->fsid, handle);
                    concernsWatched = concernsWatched || folder.watched || folder.holdsWatched;
                    std::string path;
                    // The name "." stands for the directory itself rather than an entry in it, so
                    // no path is formed.
                    if ((folder.watched || folder.holdsWatched) && std::strcmp(name, ".") != 0) {
                        // An entry etc of the root becomes /etc, not //etc.
                        path = (folder.path == "/" ? "" : folder.path) + "/" + name;
                        // A directory that merely leads to a watched folder also holds unrelated
                        // entries. With /a/b watched, b in /a passes and x in /a is cleared.
                        if (!folder.watched && !Concerns(path))
                            path.clear();
                    }
                    if (header->info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME)
                        event.newPath = path;
                    else
                        event.path = path;
                }
                at += header->len;
            }
            // A rename seen whole; one end outside every name we know is
            // an entry leaving (or joining) what is watched.
            if ((metadata->mask & FAN_RENAME) && (event.path.empty() || event.newPath.empty())) {
                // With /data watched, moving /other/x to /data/x leaves just the new name known;
                // it moves into path and the event becomes a plain MovedTo.
                if (event.path.empty()) {
                    event.path = event.newPath;
                    event.kinds = FileEvent::MovedTo;
                } else {
                    event.kinds = FileEvent::MovedFrom;
                }
                event.newPath.clear();
            }
            if (!event.path.empty())
                events.push_back(std::move(event));
            // A renamed directory changes the path of everything below it, so single entries
            // cannot be picked out. This happens even if the event itself was not kept, and after
            // its names were resolved.
            if (forgetPaths && concernsWatched)
                directories.clear();
        }
    }
}
