#include "platform/process/session_program.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/modules/trusted_module.h"
#include "platform/security/file_system_identity.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kFirstPassedDescriptor = 3;
constexpr size_t kMostPassedDescriptors = 16;

// The account's HOME, USER and LOGNAME and the variables given, nothing of
// the service's own environment.
std::vector<std::string> ProgramEnvironment(const FileSystemUser& account,
                                            const std::vector<std::pair<std::string, std::string>>& added)
{
    std::vector<std::pair<std::string, std::string>> variables{
        {"HOME", account.home}, {"USER", account.name}, {"LOGNAME", account.name}};
    for (const auto& variable : added) {
        std::erase_if(variables, [&](const auto& known) { return known.first == variable.first; });
        variables.push_back(variable);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void WriteNumber(int descriptor, int value)
{
    while (write(descriptor, &value, sizeof value) < 0 && errno == EINTR) {
    }
}

// The program's side between fork and exec: system calls only (another
// thread of the parent may have held any lock at the fork). Reports the
// errno of a failure on report and ends.
[[noreturn]] void BecomeProgram(const char* program, char* const* argv, char* const* envp, const FileSystemUser& user,
                                const std::vector<gid_t>& groups, const std::vector<int>& descriptors, int report)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    setsid();
    // Out of the way first, so that moving one down never overwrites
    // another that is still to move.
    const int above = kFirstPassedDescriptor + int(descriptors.size());
    const int reportAbove = fcntl(report, F_DUPFD_CLOEXEC, above);
    if (reportAbove >= 0)
        report = reportAbove;
    int moved[kMostPassedDescriptors];
    bool ready = chdir("/") == 0;
    for (size_t i = 0; ready && i < descriptors.size(); ++i)
        ready = (moved[i] = fcntl(descriptors[i], F_DUPFD_CLOEXEC, above)) >= 0;
    // Nothing of the service's own output or input.
    const int nothing = ready ? open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    for (int standard = 0; ready && standard < kFirstPassedDescriptor; ++standard)
        ready = nothing >= 0 && dup2(nothing, standard) >= 0;
    for (size_t i = 0; ready && i < descriptors.size(); ++i)
        ready = dup2(moved[i], kFirstPassedDescriptor + int(i)) >= 0;
    // The identity last: groups and group while still allowed to change them.
    ready = ready && syscall(SYS_setgroups, groups.size(), groups.data()) == 0 &&
            syscall(SYS_setresgid, user.groupId, user.groupId, user.groupId) == 0 &&
            syscall(SYS_setresuid, user.userId, user.userId, user.userId) == 0;
    if (ready) {
        syscall(SYS_close_range, kFirstPassedDescriptor + descriptors.size(), ~0u, CLOSE_RANGE_CLOEXEC);
        execve(program, argv, envp);
    }
    WriteNumber(report, errno);
    _exit(127);
}

} // namespace

BOOL StartSessionProgram(const std::wstring& path, const std::vector<std::string>& arguments, DWORD userId,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         const std::vector<int>& descriptors, DWORD& processId)
{
    processId = 0;
    if (userId == 0 || descriptors.size() > kMostPassedDescriptors) {
        SetLastError(userId == 0 ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string program;
    if (!ToPosixPath(path, program))
        return FALSE;
    std::string canonical;
    const int checked = OpenTrustedModuleFile(program, canonical);
    if (checked < 0) {
        if (GetLastError() == ERROR_MOD_NOT_FOUND)
            SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    close(checked);
    FileSystemUser user;
    if (!LookupFileSystemUser(userId, user))
        return FALSE;
    std::vector<std::string> argumentTexts{canonical};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = ProgramEnvironment(user, environment);
    const std::vector<char*> argv = Pointers(argumentTexts);
    const std::vector<char*> envp = Pointers(environmentTexts);
    const std::vector<gid_t> groups(user.groups.begin(), user.groups.end());

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return FailWithErrno();
    // Two forks: the middle process ends at once, so the program is nobody's
    // child here and the service never has to reap it.
    const pid_t middle = fork();
    if (middle == 0) {
        close(report[0]);
        const pid_t started = fork();
        if (started == 0)
            BecomeProgram(canonical.c_str(), argv.data(), envp.data(), user, groups, descriptors, report[1]);
        WriteNumber(report[1], started < 0 ? -errno : int(started));
        _exit(0);
    }
    const int forkError = errno;
    close(report[1]);
    if (middle < 0) {
        close(report[0]);
        SetLastError(ErrorFromErrno(forkError));
        return FALSE;
    }
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The program's id, then an errno only when it failed before its exec
    // (the end of the pipe comes with the exec).
    int numbers[2] = {0, 0};
    size_t got = 0;
    while (got < sizeof numbers) {
        const ssize_t read = ::read(report[0], reinterpret_cast<char*>(numbers) + got, sizeof numbers - got);
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            break;
        got += size_t(read);
    }
    close(report[0]);
    if (got < sizeof(int) || numbers[0] <= 0) {
        SetLastError(got < sizeof(int) ? ERROR_INVALID_FUNCTION : ErrorFromErrno(-numbers[0]));
        return FALSE;
    }
    if (got == sizeof numbers) {
        SetLastError(ErrorFromErrno(numbers[1]));
        return FALSE;
    }
    processId = DWORD(numbers[0]);
    return TRUE;
}

DWORD GetCurrentProcessId()
{
    return DWORD(getpid());
}

int OpenOwnProcessDescriptor()
{
    const int descriptor = int(syscall(SYS_pidfd_open, getpid(), 0));
    if (descriptor < 0)
        FailWithErrno();
    return descriptor;
}

void CloseProcessDescriptor(int descriptor)
{
    if (descriptor >= 0)
        close(descriptor);
}

DWORD WaitForProcessDescriptor(int descriptor, DWORD milliseconds)
{
    pollfd wait{descriptor, POLLIN, 0};
    int count;
    while ((count = poll(&wait, 1, milliseconds > 0x7FFFFFFF ? -1 : int(milliseconds))) < 0 && errno == EINTR) {
    }
    if (count < 0) {
        FailWithErrno();
        return WAIT_FAILED;
    }
    if (count == 0)
        return WAIT_TIMEOUT;
    // A descriptor that is no process descriptor reports POLLNVAL (closed)
    // or no end at all.
    if (wait.revents & POLLNVAL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return WAIT_OBJECT_0;
}
