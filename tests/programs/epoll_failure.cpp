// Preloaded into a program by tests to make waiting for events fail, as
// VANTOR_EPOLL_FAILURE says: "wait" fails every epoll_wait, "ctl:N" every
// epoll_ctl after the first N.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/epoll.h>

namespace {

bool Fails(const char* call)
{
    const char* failure = std::getenv("VANTOR_EPOLL_FAILURE");
    const size_t length = std::strlen(call);
    if (!failure || std::strncmp(failure, call, length) != 0)
        return false;
    if (failure[length] != ':')
        return failure[length] == '\0';
    static std::atomic<long> calls = 0;
    return ++calls > std::atol(failure + length + 1);
}

} // namespace

extern "C" int epoll_ctl(int poller, int operation, int descriptor, epoll_event* event)
{
    if (Fails("ctl")) {
        errno = ENOMEM;
        return -1;
    }
    static const auto real = reinterpret_cast<int (*)(int, int, int, epoll_event*)>(dlsym(RTLD_NEXT, "epoll_ctl"));
    return real(poller, operation, descriptor, event);
}

extern "C" int epoll_wait(int poller, epoll_event* events, int count, int timeout)
{
    if (Fails("wait")) {
        errno = EINVAL;
        return -1;
    }
    static const auto real = reinterpret_cast<int (*)(int, epoll_event*, int, int)>(dlsym(RTLD_NEXT, "epoll_wait"));
    return real(poller, events, count, timeout);
}
