// Where the daemon learns of file changes: fanotify, or recursive inotify
// where fanotify cannot watch. Both give the same events.
//
// Thread-safety: a source belongs to the daemon's thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct FileEvent {
    enum Kind : unsigned {
        Modified = 1,
        Created = 2,
        Deleted = 4,
        MovedFrom = 8, // path is the old name
        MovedTo = 16,  // path is the new name
    };
    // Several kinds when the kernel merged events of one name.
    unsigned kinds = 0;
    bool directory = false;
    // POSIX path.
    std::string path;
    // For a rename seen whole (MovedFrom | MovedTo): the new name.
    std::string newPath;
};

class ChangeSource {
public:
    virtual ~ChangeSource() = default;
    // Readable while events wait.
    virtual int Descriptor() const = 0;
    // Watches the folders and everything below them from now on, in place
    // of what was watched before; the folders it cannot watch go into
    // unwatched, each with the reason.
    virtual void Watch(const std::vector<std::string>& folders,
                       std::vector<std::pair<std::string, std::string>>& unwatched) = 0;
    // Appends what was queued when it was called, without waiting; what a
    // steady writer queues meanwhile waits for the next call. lost is set
    // when the kernel dropped events (its queue was full).
    virtual void Read(std::vector<FileEvent>& events, bool& lost) = 0;
};

// path is folder or lies below it (POSIX paths).
bool IsBelowOrAt(const std::string& path, const std::string& folder);

// What the kernel says descriptor holds now (FIONREAD); -1 when it does
// not say.
long QueuedEventSize(int descriptor);
