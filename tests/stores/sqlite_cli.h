// The sqlite3 command-line program as an independent witness: it makes old
// layouts and damaged files, reads back what the stores wrote, and, as a
// second process, holds a lock on a database while a test runs.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

struct SqliteCliResult {
    int exitCode = -1;
    std::string output;
};

// Starts "sqlite3 -bail <file>" with pipes on its standard input and output.
inline pid_t StartSqliteCli(const std::string& file, int* input, int* output)
{
    int inputEnds[2];
    int outputEnds[2];
    if (pipe(inputEnds) != 0 || pipe(outputEnds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, inputEnds[1]);
    posix_spawn_file_actions_addclose(&actions, outputEnds[0]);
    const char* argv[] = {"sqlite3", "-bail", file.c_str(), nullptr};
    pid_t process = -1;
    if (posix_spawnp(&process, "sqlite3", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        process = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(inputEnds[0]);
    close(outputEnds[1]);
    *input = inputEnds[1];
    *output = outputEnds[0];
    return process;
}

inline int WaitSqliteCli(pid_t process)
{
    int status = 0;
    if (process <= 0 || waitpid(process, &status, 0) != process)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs the commands (SQL and dot-commands) on the file; the output is what
// the program wrote to its standard output.
inline SqliteCliResult RunSqliteCli(const std::string& file, const std::string& commands)
{
    signal(SIGPIPE, SIG_IGN);
    int input = -1;
    int output = -1;
    const pid_t process = StartSqliteCli(file, &input, &output);
    SqliteCliResult result;
    if (process <= 0)
        return result;
    // Small command texts fit the pipe; the output is read after writing.
    const ssize_t written = write(input, commands.data(), commands.size());
    close(input);
    char buffer[4096];
    ssize_t got;
    while ((got = read(output, buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<size_t>(got));
    close(output);
    result.exitCode = WaitSqliteCli(process);
    if (written != static_cast<ssize_t>(commands.size()))
        result.exitCode = -1;
    return result;
}

// Output of commands that must succeed.
inline std::string SqliteOutput(const std::string& file, const std::string& commands)
{
    const SqliteCliResult result = RunSqliteCli(file, commands);
    EXPECT_EQ(result.exitCode, 0) << commands;
    return result.output;
}

// A second process that holds a lock on a database from construction until
// it goes away: it runs `begin` ("BEGIN EXCLUSIVE;", "BEGIN IMMEDIATE;"),
// and the holder waits until the program confirms it.
class SqliteLockHolder {
public:
    SqliteLockHolder(const std::string& file, const std::string& begin)
    {
        signal(SIGPIPE, SIG_IGN);
        process = StartSqliteCli(file, &input, &output);
        const std::string commands = begin + "\n.print locked\n";
        if (process <= 0 || write(input, commands.data(), commands.size()) != static_cast<ssize_t>(commands.size()))
            return;
        std::string answer;
        char character;
        while (answer != "locked\n" && read(output, &character, 1) == 1)
            answer += character;
        locked = answer == "locked\n";
    }

    ~SqliteLockHolder() { Release(); }
    SqliteLockHolder(const SqliteLockHolder&) = delete;
    SqliteLockHolder& operator=(const SqliteLockHolder&) = delete;

    bool IsLocked() const { return locked; }

    // Ends the program; its transaction is rolled back as it exits.
    void Release()
    {
        if (process <= 0)
            return;
        close(input);
        close(output);
        WaitSqliteCli(process);
        process = -1;
    }

private:
    pid_t process = -1;
    int input = -1;
    int output = -1;
    bool locked = false;
};
