/*
 * Runs programs as child processes, collects their output through a pipe and turns their wait
 * status into a ProgramResult. StartProgram and WaitProgram are the two halves of RunProgram:
 * whoever asks for a pipe passes its reading end on to WaitProgram, which drains and closes it.
 * RanInACopyOfTheTestProgram runs the current test again from a temporary folder, with an
 * environment variable that keeps the copy from copying itself.
 */
#include "tests/support/programs.h"

#include "tests/support/scoped_environment_variable.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Set for the copy of the test program that RanInACopyOfTheTestProgram
// starts, so that the test runs there instead of starting another.
constexpr char inACopyVariable[] = "VANTOR_TEST_IN_A_COPY";

// readlink writes no terminator, so the length bounds the string; a failure gives an empty path.
std::string OwnProgramPath()
{
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    return std::string(self, length > 0 ? static_cast<size_t>(length) : 0);
}

// Starts path with arguments, the given descriptors of the child (if any)
// going to one pipe whose reading end goes to *readEnd.
pid_t Spawn(const std::string& path, const std::vector<std::string>& arguments, std::initializer_list<int> intoPipe,
            int* readEnd)
{
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeEnds[2] = {-1, -1};
    if (readEnd && pipe(pipeEnds) == 0) {
        for (const int descriptor : intoPipe)
            posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], descriptor);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    }
    pid_t process = -1;
    // With -1 for the process, WaitProgram skips waitpid and leaves exited false and exitCode -1.
    if (posix_spawn(&process, path.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        process = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (readEnd) {
        // The parent's writing end must go, or the read loop in WaitProgram would never see the
        // end of the output.
        close(pipeEnds[1]);
        *readEnd = pipeEnds[0];
    }
    return process;
}

} // namespace

std::string ProgramPath(const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return name;
    const std::string path = OwnProgramPath();
    // "/build/unit" and "tool" give "/build/tool".
    return path.substr(0, path.rfind('/') + 1) + name;
}

std::string CopyProgramsForAnotherUser(const std::string& folder, const std::vector<std::string>& names)
{
    std::filesystem::create_directories(folder);
    chown(folder.c_str(), 0, 0);
    // mkdtemp makes its folder with mode 0700, which would keep the other user out.
    chmod(folder.c_str(), 0755);
    for (const std::string& name : names) {
        // Copied beside and renamed over: a copy still running keeps its file.
        const std::string copy =
            folder + "/" + (name.front() == '/' ? std::filesystem::path(name).filename().string() : name);
        std::filesystem::create_directories(std::filesystem::path(copy).parent_path());
        std::filesystem::copy_file(ProgramPath(name), copy + ".new", std::filesystem::copy_options::overwrite_existing);
        // Set before the rename, so the new file already has its mode when it takes the final
        // name.
        chmod((copy + ".new").c_str(), 0755);
        std::filesystem::rename(copy + ".new", copy);
    }
    return folder;
}

bool RanInACopyOfTheTestProgram(const std::vector<std::string>& besideIt)
{
    if (std::getenv(inACopyVariable))
        return false;
    // Null outside a running test, so this must be called while one runs.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    std::string folder = (std::filesystem::temp_directory_path() / "vantor-programs-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        ADD_FAILURE() << "no folder for a copy of the test program: " << std::strerror(errno);
        // True although nothing ran: the caller stops here, with the failure recorded.
        return true;
    }
    const std::string program = OwnProgramPath();
    std::vector<std::string> names{program.substr(program.rfind('/') + 1)};
    names.insert(names.end(), besideIt.begin(), besideIt.end());
    CopyProgramsForAnotherUser(folder, names);
    ProgramResult result;
    {
        // Spawn hands the child the current environment, so the variable must be set before it;
        // the block's end restores it here.
        const ScopedEnvironmentVariable inACopy(inACopyVariable, "1");
        int output = -1;
        const pid_t copy = Spawn(folder + "/" + names.front(), {"--gtest_filter=" + name},
                                 {STDOUT_FILENO, STDERR_FILENO}, &output);
        result = WaitProgram(copy, output);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    const std::string output = "in a copy of the test program:\n" + result.errorOutput;
    EXPECT_TRUE(result.exited && result.exitCode == 0) << output;
    // Exit code 0 does not prove the test passed: a filter that matches nothing or a skipped test
    // can give 0 too, so the output is searched. GTEST_SKIP returns without a value, hence the
    // lambda inside this bool function.
    if (result.errorOutput.find("[  SKIPPED ] " + name) != std::string::npos)
        [&] { GTEST_SKIP() << output; }();
    else
        EXPECT_NE(result.errorOutput.find("[       OK ] " + name), std::string::npos) << output;
    return true;
}

pid_t StartProgram(const std::string& name, const std::vector<std::string>& arguments, int* errorPipe)
{
    return Spawn(ProgramPath(name), arguments, {STDERR_FILENO}, errorPipe);
}

ProgramResult WaitProgram(pid_t process, int errorPipe)
{
    ProgramResult result;
    if (errorPipe >= 0) {
        char buffer[4096];
        ssize_t got;
        // Read to the end before waitpid: a child that fills the pipe would block in its write and
        // never exit.
        while ((got = read(errorPipe, buffer, sizeof buffer)) > 0)
            result.errorOutput.append(buffer, static_cast<size_t>(got));
        close(errorPipe);
    }
    int status = 0;
    if (process > 0 && waitpid(process, &status, 0) == process) {
        result.exited = WIFEXITED(status);
        // exit(3) gives exited true and 3; death by SIGSEGV gives exited false and 11.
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
    // Lines longer than 511 characters arrive in pieces and are joined again; a failed popen gives
    // an empty string.
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    if (pipe)
        pclose(pipe);
    return output;
}
