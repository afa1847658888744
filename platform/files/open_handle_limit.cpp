/*
 * Raises the soft descriptor limit just far enough for the handles asked for plus a reserve, then
 * reports what the limit really in force leaves after that reserve.
 */
#include "platform/files/open_handle_limit.h"

#include "platform/base/last_error.h"

#include <sys/resource.h>

DWORD RaiseOpenHandleLimit(DWORD handles)
{
    // A few descriptors beyond the handles asked for: the process's own
    // files, sockets and pipes.
    constexpr rlim_t reserve = 256;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        FailWithErrno();
        return 0;
    }
    const rlim_t wanted = handles + reserve;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        // With a hard limit of 1024 and 2000 handles asked for, wanted is 2256, the soft limit
        // becomes 1024 and 768 is returned.
        const rlim_t raised = (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted) ? wanted : limit.rlim_max;
        const rlim_t previous = limit.rlim_cur;
        limit.rlim_cur = raised;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            FailWithErrno();
            // The old soft limit still holds after a failure, so the answer is counted from it.
            limit.rlim_cur = previous;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return handles;
    return limit.rlim_cur > reserve ? DWORD(limit.rlim_cur - reserve) : 0;
}
