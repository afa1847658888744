#include "platform/volumes/mount_table_watch.h"

#include "platform/files/descriptor_io.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Counted in the child of each fork, whose open files are the parent's.
std::atomic<unsigned> forkCount{0};

// Far above any real mount table or flag file.
constexpr size_t kLargestSystemFile = 64 << 20;

std::string ReadFrom(int descriptor)
{
    std::vector<BYTE> contents;
    if (!ReadAll(descriptor, kLargestSystemFile, contents))
        return std::string();
    return std::string(contents.begin(), contents.end());
}

} // namespace

std::string ReadSystemFile(const char* path)
{
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::string();
    std::string text = ReadFrom(descriptor);
    close(descriptor);
    return text;
}

MountTableWatch::MountTableWatch()
{
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, [] { ++forkCount; }); });
}

MountTableWatch::~MountTableWatch()
{
    if (table >= 0)
        close(table);
}

const std::string& MountTableWatch::Text(bool& reread)
{
    struct statx root;
    const std::uint64_t mountId =
        statx(AT_FDCWD, "/", AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_MNT_ID, &root) == 0 &&
                (root.stx_mask & STATX_MNT_ID)
            ? root.stx_mnt_id
            : 0;
    // The open file stays with the namespace it was opened in.
    if (table < 0 || mountId == 0 || mountId != rootMount || forks != forkCount) {
        if (table >= 0)
            close(table);
        table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        rootMount = mountId;
        forks = forkCount;
    } else {
        pollfd watch{table, POLLPRI, 0};
        if (poll(&watch, 1, 0) == 0) {
            reread = false;
            return text;
        }
    }
    // Read from the start on the descriptor that was polled: a change after
    // the poll marks it again for the next call.
    if (table >= 0 && lseek(table, 0, SEEK_SET) == 0) {
        text = ReadFrom(table);
    } else {
        text = ReadSystemFile("/proc/self/mountinfo");
        rootMount = 0;
    }
    reread = true;
    return text;
}
