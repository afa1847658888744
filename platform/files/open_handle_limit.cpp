#include "platform/files/open_handle_limit.h"

#include "platform/base/last_error.h"

#include <sys/resource.h>

bool RaiseOpenHandleLimit(DWORD handles)
{
    // A few descriptors beyond the handles asked for: the process's own
    // files, sockets and pipes.
    constexpr rlim_t reserve = 256;
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return FailWithErrno();
    const rlim_t wanted = handles + reserve;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > wanted) ? wanted : limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return FailWithErrno();
    }
    return limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted;
}
