/*
 * Starts a program with posix_spawn, collects its output through a pipe when asked, and turns its
 * exit status into a bool and a last error. The order matters: spawn, close the write end, read to
 * the end, then wait.
 */
#include "platform/system/run_program.h"

#include "platform/base/last_error.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Appends to text until the last writer has closed its end. A read error other than EINTR also
// ends it, without being reported.
void ReadAll(int descriptor, std::string& text)
{
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, static_cast<size_t>(count));
        else if (count == 0 || errno != EINTR)
            return;
    }
}

} // namespace

bool RunProgram(const std::string& program, const std::vector<std::string>& arguments, std::string* output)
{
    int pipeEnds[2] = {-1, -1};
    if (output && pipe2(pipeEnds, O_CLOEXEC) != 0)
        return FailWithErrno();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The duplicate on descriptor 1 survives the exec, while O_CLOEXEC closes the original pipe
    // ends there.
    if (output)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawnError = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (output) {
        // While this copy is open, read would never see the end of the output. Reading comes
        // before waitpid because a child that fills the pipe blocks until someone empties it.
        close(pipeEnds[1]);
        if (spawnError == 0)
            ReadAll(pipeEnds[0], *output);
        close(pipeEnds[0]);
    }
    if (spawnError != 0) {
        // posix_spawn returns its error number instead of setting errno.
        SetLastError(ErrorFromErrno(spawnError));
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return FailWithErrno();
    }
    // A program ended by a signal has no exit status and counts as failed too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        SetLastError(ERROR_PROGRAM_EXIT_STATUS);
        return false;
    }
    return true;
}
