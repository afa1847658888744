// The proxy helper's system call filter, each call tried in a child process
// of its own that set the filter: what it leaves, what it refuses with
// EPERM, and that a call of another numbering ends the process.
#include "platform/process/syscall_filter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Outcome { Allowed, Refused, Killed };

struct Probe {
    const char* name;
    long (*call)();
    Outcome outcome;
};

// The child's end: 0 when the call did what the row expects, 1 when not,
// 2 when the filter could not be set.
int RunFiltered(const Probe& probe)
{
    const pid_t child = fork();
    if (child == 0) {
        if (!RestrictToComputeAndLookups())
            _exit(2);
        errno = 0;
        const long result = probe.call();
        const bool expected = probe.outcome == Outcome::Allowed ? result >= 0 : result == -1 && errno == EPERM;
        _exit(expected ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(SyscallFilter, LeavesComputeAndLookupsAndRefusesTheRest)
{
    const Probe table[] = {
        {"a read-only open", [] { return long(open("/proc/self/status", O_RDONLY | O_CLOEXEC)); }, Outcome::Allowed},
        {"an open for writing", [] { return long(open("/dev/null", O_WRONLY | O_CLOEXEC)); }, Outcome::Refused},
        {"an open that creates",
         [] { return long(openat(AT_FDCWD, "/dev/null", O_RDONLY | O_CREAT | O_CLOEXEC, 0600)); }, Outcome::Refused},
        {"an inet socket", [] { return long(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)); }, Outcome::Allowed},
        {"a local socket", [] { return long(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)); }, Outcome::Allowed},
        {"a packet socket", [] { return long(socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0)); }, Outcome::Refused},
        {"a program start",
         [] {
             char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
             return long(execve("/bin/true", arguments, nullptr));
         },
         Outcome::Refused},
        {"a signal to another process", [] { return long(kill(getppid(), 0)); }, Outcome::Refused},
#if defined(__x86_64__)
        // The x32 numbering of getpid.
        {"a call of another numbering", [] { return syscall(0x40000000L | SYS_getpid); }, Outcome::Killed},
#endif
    };
    for (const Probe& probe : table) {
        SCOPED_TRACE(probe.name);
        const int status = RunFiltered(probe);
        if (probe.outcome == Outcome::Killed) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGSYS);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }
}

} // namespace
