// The text of this process's mount table (/proc/self/mountinfo), read again
// only when it may have changed: the file is kept open, and the kernel marks
// it (POLLPRI | POLLERR) when a mount of its namespace comes or goes. A move
// to another mount namespace shows as another mount under "/" (every mount
// copied into a namespace gets a new ID), and a child made by fork opens a
// file of its own. Where /proc cannot be kept open, every call reads the
// text. A rename of a folder above a mount point changes the text without a
// mark and goes unnoticed until the next mount or unmount.
//
// Thread-safety: none; the volume table's cache calls it under its lock.
#pragma once

#include <cstdint>
#include <string>

class MountTableWatch {
public:
    MountTableWatch();
    ~MountTableWatch();
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;

    // The current text; reread is set when it was read again (always on the
    // first call), so that what was built from the text before is stale.
    const std::string& Text(bool& reread);

private:
    int table = -1;
    std::uint64_t rootMount = 0; // the ID of the mount under "/" when it was opened
    unsigned forks = 0;          // the forks counted when it was opened
    std::string text;
};

// The whole content of a (small, system) file; empty when it cannot be read.
std::string ReadSystemFile(const char* path);
