/*
 * Loads shared objects through the /proc/self/fd name of an open descriptor and decides how long
 * that descriptor lives. Loading swaps the caller's descriptor for a pinned one when the same
 * device and inode is already pinned; releasing unloads the object, then either pins or closes the
 * descriptor. The pinned map, guarded by pinnedLock, links the two.
 */
#include "platform/modules/descriptor_library.h"

#include <cstdio>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

struct DescriptorName {
    // The prefix has 14 characters and an int at most 11, so with the null 26 of the 32 bytes are
    // used.
    explicit DescriptorName(int descriptor) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", descriptor); }
    char text[32];
};

std::mutex pinnedLock;
// Descriptors of objects that stayed loaded after their release, by file;
// two at most for one file that two threads loaded at once.
std::multimap<FileIdentity, int> pinned;

bool Identify(int descriptor, FileIdentity& identity)
{
    struct stat info;
    if (fstat(descriptor, &info) != 0)
        return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

// The caller holds pinnedLock.
bool IsPinned(int descriptor)
{
    for (const auto& [identity, kept] : pinned) {
        if (kept == descriptor)
            return true;
    }
    return false;
}

} // namespace

bool LoadDescriptorLibrary(int descriptor, DescriptorLibrary& loaded)
{
    FileIdentity identity;
    if (!Identify(descriptor, identity)) {
        close(descriptor);
        return false;
    }
    bool wasPinned = false;
    {
        std::lock_guard guard(pinnedLock);
        const auto found = pinned.find(identity);
        if (found != pinned.end()) {
            close(descriptor);
            descriptor = found->second;
            wasPinned = true;
        }
    }
    // Unlocked: the object's constructors may load others.
    void* library = dlopen(DescriptorName(descriptor).text, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // A pinned descriptor belongs to the map and stays open even when this load fails.
        if (!wasPinned)
            close(descriptor);
        return false;
    }
    loaded = {library, descriptor};
    return true;
}

void ReleaseDescriptorLibrary(const DescriptorLibrary& loaded)
{
    dlclose(loaded.library);
    std::lock_guard guard(pinnedLock);
    if (IsPinned(loaded.descriptor))
        return;
    // RTLD_NOLOAD finds the object only if it is still loaded, and adds a reference that must be
    // given back. The descriptor has to be open still for its name to match.
    void* stayed = dlopen(DescriptorName(loaded.descriptor).text, RTLD_LAZY | RTLD_NOLOAD);
    if (stayed)
        dlclose(stayed);
    FileIdentity identity;
    if (stayed && Identify(loaded.descriptor, identity)) {
        pinned.emplace(identity, loaded.descriptor);
        return;
    }
    close(loaded.descriptor);
}
