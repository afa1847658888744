/*
 * Starts a program for the "open" verb and turns the outcome into a shell result code.
 * ShellExecuteW settles the verb, maps the file to a POSIX path, has OpenTrustedModuleFile check
 * it and yield the canonical path, then passes that path and the split parameters to
 * StartDetached. Failures travel by the thread's last error, which ShellExecuteW reads to choose
 * between a missing file and a denied one, so nothing may overwrite it in between.
 */
#include "platform/shell/shell_execute.h"

#include "platform/base/last_error.h"
#include "platform/drives/drive_map.h"
#include "platform/drives/name_encoding.h"
#include "platform/modules/module_path.h"
#include "platform/modules/trusted_module.h"

#include <cerrno>
#include <csignal>
#include <cwctype>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr HINSTANCE Started = 33;

// Blanks separate arguments; a double quote opens or closes a group in
// which blanks are kept, and two in a row inside a group stand for one.
std::vector<std::string> SplitParameters(const wchar_t* parameters)
{
    std::vector<std::string> arguments;
    if (!parameters)
        return arguments;
    std::wstring current;
    bool inArgument = false;
    bool quoted = false;
    for (const wchar_t* c = parameters; *c; ++c) {
        if (*c == L'"') {
            // The doubled quote is tested before the closing one, and the extra step skips its
            // second half. The text a "b ""c"" d" gives two arguments: a, and b "c" d.
            if (quoted && c[1] == L'"') {
                current += L'"';
                ++c;
            } else {
                quoted = !quoted;
            }
            // A quote alone begins an argument, so "" yields an empty one instead of vanishing.
            inArgument = true;
        } else if (!quoted && (*c == L' ' || *c == L'\t')) {
            if (inArgument)
                arguments.push_back(ToUtf8(current));
            current.clear();
            inArgument = false;
        } else {
            current += *c;
            inArgument = true;
        }
    }
    // Input that ends inside an open quote still delivers what was gathered as the last argument.
    if (inArgument)
        arguments.push_back(ToUtf8(current));
    return arguments;
}

bool IsExplorer(const std::wstring& file)
{
    const std::wstring name = L"explorer.exe";
    if (file.size() != name.size())
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (std::towlower(file[i]) != std::wint_t(name[i]))
            return false;
    }
    return true;
}

std::string ExplorerPath()
{
    wchar_t path[4096];
    const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
    std::string posix;
    if (length == 0 || !ToPosixPath(std::wstring(path, length), posix))
        return std::string();
    // Keeps the folder with its slash: "/opt/app/tool" becomes "/opt/app/" plus the new name.
    return posix.substr(0, posix.rfind('/') + 1) + "vantorexplorer";
}

// Starts program with arguments as a grandchild that init adopts; the
// child in between is reaped here. The error of a failed start comes back
// over a pipe that a successful exec closes.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments)
{
    // The array is built before the fork because allocating in the child of a multithreaded
    // process could deadlock. Its pointers borrow from program and arguments, which outlive the
    // exec call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return FailWithErrno();
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    if (child == 0) {
        // System calls only between fork and exec.
        sigset_t none;
        // A signal mask survives exec, so without this the program would inherit whatever the
        // calling thread had blocked.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        setsid();
        // The middle process exits as soon as it has forked, which orphans the grandchild and
        // keeps the parent's waitpid short.
        if (chdir("/") != 0 || fork() != 0)
            _exit(0);
        execve(program.c_str(), argv.data(), environ);
        const int error = errno;
        while (write(report[1], &error, sizeof error) < 0 && errno == EINTR) {
        }
        _exit(127);
    }
    // The parent must drop its own write end, or the read below would never see the end of the
    // pipe.
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t count;
    while ((count = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    // A whole int means that execve failed and sent its errno; a count of 0 means the pipe closed
    // with nothing written, as it does when exec succeeds.
    if (count == sizeof error) {
        SetLastError(ErrorFromErrno(error));
        return false;
    }
    return true;
}

} // namespace

HINSTANCE ShellExecuteW(HWND, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, const wchar_t*,
                        int)
{
    if (verb && std::wstring(verb) != L"open") {
        SetLastError(ERROR_NO_ASSOCIATION);
        return SE_ERR_NOASSOC;
    }
    std::string posix;
    const std::wstring name = file ? file : L"";
    // The explorer name is tested first because it is a bare name to be replaced, not a path to
    // convert.
    if (IsExplorer(name))
        posix = ExplorerPath();
    else if (name.empty() || !ToPosixPath(name, posix))
        posix.clear();
    if (posix.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return SE_ERR_FNF;
    }
    std::string canonical;
    const int descriptor = OpenTrustedModuleFile(posix, canonical);
    if (descriptor < 0) {
        if (GetLastError() == ERROR_MOD_NOT_FOUND) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return SE_ERR_FNF;
        }
        return SE_ERR_ACCESSDENIED;
    }
    // Only the canonical path is needed from here on; the descriptor is not handed to the new
    // program.
    close(descriptor);
    if (!StartDetached(canonical, SplitParameters(parameters)))
        return GetLastError() == ERROR_FILE_NOT_FOUND ? SE_ERR_FNF : SE_ERR_ACCESSDENIED;
    return Started;
}
