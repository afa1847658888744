#include "tests/support/programs.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::string ProgramPath(const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return name;
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
    return path.substr(0, path.rfind('/') + 1) + name;
}

std::string CopyProgramsForAnotherUser(const std::string& folder, const std::vector<std::string>& names)
{
    std::filesystem::create_directories(folder);
    chown(folder.c_str(), 0, 0);
    chmod(folder.c_str(), 0755);
    for (const std::string& name : names) {
        // Copied beside and renamed over: a copy still running keeps its file.
        const std::string copy = folder + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
        std::filesystem::copy_file(ProgramPath(name), copy + ".new", std::filesystem::copy_options::overwrite_existing);
        chmod((copy + ".new").c_str(), 0755);
        std::filesystem::rename(copy + ".new", copy);
    }
    return folder;
}

pid_t StartProgram(const std::string& name, const std::vector<std::string>& arguments, int* errorPipe)
{
    const std::string path = ProgramPath(name);
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (errorPipe && pipe(pipeEnds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    }
    pid_t process = -1;
    if (posix_spawn(&process, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        process = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (errorPipe) {
        close(pipeEnds[1]);
        *errorPipe = pipeEnds[0];
    }
    return process;
}

ProgramResult WaitProgram(pid_t process, int errorPipe)
{
    ProgramResult result;
    if (errorPipe >= 0) {
        char buffer[4096];
        ssize_t got;
        while ((got = read(errorPipe, buffer, sizeof buffer)) > 0)
            result.errorOutput.append(buffer, static_cast<size_t>(got));
        close(errorPipe);
    }
    int status = 0;
    if (process > 0 && waitpid(process, &status, 0) == process) {
        result.exited = WIFEXITED(status);
        result.exitCode = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    }
    return result;
}

ProgramResult RunProgram(const std::string& name, const std::vector<std::string>& arguments)
{
    int errorPipe = -1;
    const pid_t process = StartProgram(name, arguments, &errorPipe);
    return WaitProgram(process, errorPipe);
}

std::string CommandOutput(const std::string& commandLine)
{
    FILE* pipe = popen((commandLine + " 2>/dev/null").c_str(), "r");
    std::string output;
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    if (pipe)
        pclose(pipe);
    return output;
}
