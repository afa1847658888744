/*
 * Builds a seccomp filter that refuses by default and loads it into the kernel. Calls in a fixed
 * list pass whatever their arguments, while opening files and making sockets pass only with
 * certain arguments. A rule that cannot be added abandons the whole filter, so a partial one is
 * never loaded.
 */
#include "platform/process/syscall_filter.h"

#include <cerrno>
#include <fcntl.h>
#include <initializer_list>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

namespace {

// A call that needs an argument test must stay out of this list, because an entry here allows it
// outright.
const long kAllowed[] = {
    SYS_read, SYS_write, SYS_readv, SYS_writev, SYS_pread64, SYS_close, SYS_fstat, SYS_newfstatat, SYS_statx,
    SYS_lseek, SYS_fcntl, SYS_ioctl, SYS_faccessat, SYS_readlinkat, SYS_getcwd, SYS_getdents64,
    SYS_mmap, SYS_munmap, SYS_mprotect, SYS_mremap, SYS_brk, SYS_madvise,
    SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_sigaltstack, SYS_exit, SYS_exit_group,
    SYS_futex, SYS_set_robust_list, SYS_rseq, SYS_sched_yield, SYS_restart_syscall,
    SYS_getpid, SYS_gettid, SYS_getuid, SYS_geteuid, SYS_getgid, SYS_getegid, SYS_tgkill,
    SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday, SYS_clock_nanosleep, SYS_nanosleep, SYS_getrandom,
    SYS_uname, SYS_sysinfo, SYS_prlimit64,
    SYS_connect, SYS_bind, SYS_sendto, SYS_sendmsg, SYS_sendmmsg, SYS_recvfrom, SYS_recvmsg, SYS_getsockname,
    SYS_getpeername, SYS_setsockopt, SYS_getsockopt, SYS_ppoll, SYS_shutdown,
#ifdef SYS_poll
    SYS_poll, SYS_stat, SYS_lstat, SYS_access, SYS_readlink, SYS_time,
#endif
};

// Allows call nr when its argument passes test.
bool AllowWhen(scmp_filter_ctx filter, long nr, scmp_arg_cmp test)
{
    return seccomp_rule_add(filter, SCMP_ACT_ALLOW, int(nr), 1, test) == 0;
}

bool AddRules(scmp_filter_ctx filter)
{
    // Another architecture's calls, and on x86-64 the x32 calls that share
    // the numbers above 0x40000000, end the process.
    if (seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0)
        return false;
    for (const long nr : kAllowed) {
        if (seccomp_rule_add(filter, SCMP_ACT_ALLOW, int(nr), 0) != 0)
            return false;
    }
    // An open passes when none of these bits is set: O_RDONLY | O_CLOEXEC masks to 0, O_WRONLY |
    // O_CREAT does not. O_TMPFILE includes the O_DIRECTORY bit on Linux, so an open that asks for
    // a directory is refused as well.
    const unsigned writes = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_TMPFILE;
    if (!AllowWhen(filter, SYS_openat, SCMP_A2_32(SCMP_CMP_MASKED_EQ, writes, 0)))
        return false;
#ifdef SYS_open
    if (!AllowWhen(filter, SYS_open, SCMP_A1_32(SCMP_CMP_MASKED_EQ, writes, 0)))
        return false;
#endif
    for (const int family : {AF_INET, AF_INET6, AF_NETLINK, AF_UNIX}) {
        if (!AllowWhen(filter, SYS_socket, SCMP_A0_32(SCMP_CMP_EQ, unsigned(family))))
            return false;
    }
    return true;
}

} // namespace

// The prctl call has to precede the load, because prctl is not among the allowed calls. For the
// same reason a second call of this function fails.
bool RestrictToComputeAndLookups()
{
    // Where fs.suid_dumpable = 1 left the helper dumpable after its execve.
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return false;
    // Any call not allowed below fails with EPERM.
    const scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter) {
        errno = ENOMEM;
        return false;
    }
    // Stands when AddRules fails, so the caller then sees EINVAL. libseccomp returns negative
    // errno values, hence the sign change below.
    int result = -EINVAL;
    // seccomp_load sets no_new_privs first.
    if (AddRules(filter))
        result = seccomp_load(filter);
    seccomp_release(filter);
    if (result != 0)
        errno = -result;
    return result == 0;
}
