#include "platform/process/helper_process.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/modules/trusted_module.h"
#include "platform/process/execute_only_copy.h"
#include "platform/security/file_system_identity.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <linux/prctl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int waitSlice = 50;

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int value) : value(value) {}
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return value; }
    void Reset(int newValue)
    {
        Close();
        value = newValue;
    }
    void Close()
    {
        if (value >= 0)
            close(value);
        value = -1;
    }

private:
    int value = -1;
};

// A child that is killed and reaped unless it was reaped already.
class Child {
public:
    explicit Child(pid_t pid) : pid(pid) {}
    ~Child()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            Reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Kill() const { kill(pid, SIGKILL); }
    // Waits for the child's end; its status as an exit code.
    DWORD Reap()
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
        return ExitCode(status);
    }
    // True with the exit code when the child has ended.
    bool TryReap(DWORD& exitCode)
    {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) != pid)
            return false;
        pid = -1;
        exitCode = ExitCode(status);
        return true;
    }

private:
    static DWORD ExitCode(int status)
    {
        return WIFSIGNALED(status) ? DWORD(128 + WTERMSIG(status)) : DWORD(WEXITSTATUS(status));
    }

    pid_t pid;
};

// On the calling process: a system call only, for the forked child.
bool ApplyLimits(const HelperLimits& limits)
{
    // The soft limit sends SIGXCPU, the hard one a second later SIGKILL.
    const rlimit cpu{rlim_t(limits.cpuSeconds), rlim_t(limits.cpuSeconds) + 1};
    if (syscall(SYS_prlimit64, 0, RLIMIT_CPU, &cpu, nullptr) != 0)
        return false;
    if (limits.memoryBytes == 0)
        return true;
    const rlimit memory{rlim_t(limits.memoryBytes), rlim_t(limits.memoryBytes)};
    return syscall(SYS_prlimit64, 0, RLIMIT_AS, &memory, nullptr) == 0;
}

// Who the child becomes; runAs false: the caller's own identity.
struct ChildIdentity {
    bool runAs = false;
    uid_t user = 0;
    gid_t group = 0;
    int lastCapability = 0;
};

bool FindIdentity(const std::vector<std::string>& accounts, ChildIdentity& identity)
{
    if (accounts.empty() || geteuid() != 0)
        return true;
    for (const std::string& account : accounts) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
            identity.runAs = true;
            identity.user = found->pw_uid;
            identity.group = found->pw_gid;
            break;
        }
    }
    if (!identity.runAs) {
        SetLastError(ERROR_NO_SUCH_USER);
        return false;
    }
    // Read before the fork: the child may only make system calls.
    identity.lastCapability = 63;
    std::ifstream last("/proc/sys/kernel/cap_last_cap");
    last >> identity.lastCapability;
    return true;
}

// In the forked child: only raw system calls, which act on this thread
// (the only one) and take no lock another thread may have held. program: a
// descriptor of the checked file, run as it is (execveat), never by name.
[[noreturn]] void BecomeAndRun(const ChildIdentity& identity, const HelperLimits& limits, int program,
                               char* const* argv, char* const* env, int input, int output)
{
    // While still root's: a parent without CAP_SYS_RESOURCE could not set
    // them on another account's process.
    if (!ApplyLimits(limits))
        _exit(127);
    // Above the standard descriptors, which the next lines replace. A
    // script's interpreter reads it through /dev/fd/N, which must stay
    // open across the exec; another account's image is a copy of an
    // executable, never a script, and keeps no way to read it.
    program = int(syscall(SYS_fcntl, program, identity.runAs ? F_DUPFD_CLOEXEC : F_DUPFD, STDERR_FILENO + 1));
    const int nullDevice = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (program < 0 || dup2(input, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 || nullDevice < 0 ||
        dup2(nullDevice, STDERR_FILENO) < 0)
        _exit(127);
    if (program > STDERR_FILENO + 1)
        syscall(SYS_close_range, STDERR_FILENO + 1, program - 1, 0);
    syscall(SYS_close_range, program + 1, ~0u, 0);
    if (identity.runAs) {
        if (syscall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            syscall(SYS_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
            _exit(127);
        for (int capability = 0; capability <= identity.lastCapability; ++capability) {
            if (syscall(SYS_prctl, PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EINVAL)
                _exit(127);
        }
        // Leaving uid 0 for good clears the permitted and effective sets.
        // The kernel leaves the process dumpable after it where
        // fs.suid_dumpable says so; until the execve, which keeps it
        // non-dumpable for an image the account cannot read, nobody of
        // the account may attach.
        if (syscall(SYS_setgroups, 0, nullptr) != 0 ||
            syscall(SYS_setresgid, identity.group, identity.group, identity.group) != 0 ||
            syscall(SYS_setresuid, identity.user, identity.user, identity.user) != 0 ||
            syscall(SYS_prctl, PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
            _exit(127);
    }
    syscall(SYS_execveat, program, "", argv, env, AT_EMPTY_PATH);
    _exit(127);
}

// program: the checked file. For another account, the child runs an
// execute-only copy of it (execute_only_copy.h).
pid_t Spawn(int program, const std::string& path, const std::vector<std::string>& arguments, int input,
            int output, const ChildIdentity& identity, const HelperLimits& limits)
{
    Descriptor image;
    if (identity.runAs) {
        image.Reset(MakeExecuteOnlyCopy(program, path.substr(path.rfind('/') + 1)));
        if (image.Get() < 0)
            return -1;
        program = image.Get();
    }
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    static char searchPath[] = "PATH=/usr/bin:/bin";
    char* const accountEnvironment[] = {searchPath, nullptr};
    char* const* env = identity.runAs ? accountEnvironment : environ;
    const pid_t pid = fork();
    if (pid == 0)
        BecomeAndRun(identity, limits, program, argv.data(), env, input, output);
    if (pid < 0)
        FailWithErrno();
    return pid;
}

} // namespace

HelperOutcome RunHelperProcess(const std::wstring& path, const std::vector<std::string>& arguments,
                               const std::string& input, const HelperLimits& limits, bool (*stopRequested)(),
                               std::string& output, DWORD& exitCode)
{
    output.clear();
    exitCode = 0;
    std::string program;
    if (!ToPosixPath(path, program))
        return HelperOutcome::Failed;
    // What the trust rules looked at is what runs.
    std::string canonical;
    const Descriptor checked(OpenTrustedModuleFile(program, canonical));
    if (checked.Get() < 0) {
        if (GetLastError() == ERROR_MOD_NOT_FOUND)
            SetLastError(ERROR_FILE_NOT_FOUND);
        return HelperOutcome::Failed;
    }
    ChildIdentity identity;
    if (!FindIdentity(limits.accounts, identity))
        return HelperOutcome::Failed;

    // The input goes through a socket, so that a child that stops reading
    // fails the write instead of raising SIGPIPE in this process.
    int toChild[2];
    int fromChild[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0) {
        FailWithErrno();
        return HelperOutcome::Failed;
    }
    Descriptor childInput(toChild[0]);
    Descriptor inputWriter(toChild[1]);
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        FailWithErrno();
        return HelperOutcome::Failed;
    }
    Descriptor outputReader(fromChild[0]);
    Descriptor childOutput(fromChild[1]);
    const pid_t pid = Spawn(checked.Get(), canonical, arguments, childInput.Get(), childOutput.Get(), identity, limits);
    if (pid < 0)
        return HelperOutcome::Failed;
    Child child(pid);
    childInput.Close();
    childOutput.Close();
    if (input.empty())
        inputWriter.Close();

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeLimit);
    size_t written = 0;
    HelperOutcome outcome = HelperOutcome::Finished;
    for (;;) {
        if (stopRequested && stopRequested()) {
            outcome = HelperOutcome::Stopped;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome = HelperOutcome::TimedOut;
            break;
        }
        pollfd entries[2] = {{outputReader.Get(), POLLIN, 0}, {inputWriter.Get(), POLLOUT, 0}};
        const int wait = int(std::min<long long>(left.count(), waitSlice));
        const int count = poll(entries, inputWriter.Get() >= 0 ? 2 : 1, wait);
        if (count < 0 && errno != EINTR) {
            FailWithErrno();
            return HelperOutcome::Failed;
        }
        if (count <= 0)
            continue;
        if (inputWriter.Get() >= 0 && (entries[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t sent = send(inputWriter.Get(), input.data() + written, input.size() - written,
                                      MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0)
                written += size_t(sent);
            // A child that stopped reading gets no more.
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                inputWriter.Close();
            if (written == input.size())
                inputWriter.Close();
        }
        if (entries[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            char buffer[4096];
            const ssize_t got = read(outputReader.Get(), buffer, sizeof buffer);
            if (got == 0)
                break;
            if (got < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                break;
            }
            if (output.size() + size_t(got) > limits.maxOutput) {
                outcome = HelperOutcome::TooMuch;
                break;
            }
            output.append(buffer, size_t(got));
        }
    }
    // A child that closed its output still has until the time limit to end.
    while (outcome == HelperOutcome::Finished && !child.TryReap(exitCode)) {
        if (std::chrono::steady_clock::now() >= deadline)
            outcome = HelperOutcome::TimedOut;
        else
            usleep(1000);
    }
    if (outcome != HelperOutcome::Finished) {
        child.Kill();
        exitCode = child.Reap();
    }
    return outcome;
}
