#include "platform/process/syscall_filter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "no system call filter for this architecture"
#endif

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

using Program = std::vector<sock_filter>;

void Load(Program& program, std::size_t offset)
{
    program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, unsigned(offset)));
}

void Return(Program& program, unsigned action)
{
    program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
}

// Allows call nr when the argument's low 32 bits have none of the bits of
// refused; any other call falls through with its number still loaded.
void AllowWithout(Program& program, long nr, std::size_t argument, unsigned refused)
{
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(nr), 0, 4));
    Load(program, offsetof(seccomp_data, args) + argument * sizeof(std::uint64_t));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, refused, 0, 1));
    Return(program, SECCOMP_RET_ERRNO | EPERM);
    Return(program, SECCOMP_RET_ALLOW);
}

// Allows call nr when the argument is one of values.
void AllowOneOf(Program& program, long nr, std::size_t argument, const std::vector<unsigned>& values)
{
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(nr), 0, unsigned(2 + 2 * values.size())));
    Load(program, offsetof(seccomp_data, args) + argument * sizeof(std::uint64_t));
    for (const unsigned value : values) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
        Return(program, SECCOMP_RET_ALLOW);
    }
    Return(program, SECCOMP_RET_ERRNO | EPERM);
}

} // namespace

bool RestrictToComputeAndLookups()
{
    Program program;
    Load(program, offsetof(seccomp_data, arch));
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArchitecture, 1, 0));
    Return(program, SECCOMP_RET_KILL_PROCESS);
    Load(program, offsetof(seccomp_data, nr));
#if defined(__x86_64__)
    // The x32 calls share the numbers above this bit.
    program.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    Return(program, SECCOMP_RET_KILL_PROCESS);
#endif
    for (const long nr : kAllowed) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, unsigned(nr), 0, 1));
        Return(program, SECCOMP_RET_ALLOW);
    }
    const unsigned writes = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_TMPFILE;
    AllowWithout(program, SYS_openat, 2, writes);
#ifdef SYS_open
    AllowWithout(program, SYS_open, 1, writes);
#endif
    AllowOneOf(program, SYS_socket, 0, {AF_INET, AF_INET6, AF_NETLINK, AF_UNIX});
    Return(program, SECCOMP_RET_ERRNO | EPERM);

    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Where fs.suid_dumpable = 1 left the helper dumpable after its execve.
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}
