/*
 * Matches POSIX paths by whole components, so /data2 is not below /data, and asks the kernel for a
 * descriptor's queued size.
 */
#include "filter/change_source.h"

#include <sys/ioctl.h>

bool IsBelowOrAt(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return true;
    return path.compare(0, folder.size(), folder) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

long QueuedEventSize(int descriptor)
{
    int queued = 0;
    return ioctl(descriptor, FIONREAD, &queued) == 0 ? long(queued) : -1;
}
