// Starting the test programs that live beside the test binary, as real
// processes that inherit the test's machine root.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ProgramResult {
    bool exited = false; // false: ended by a signal
    int exitCode = -1;
    std::string errorOutput;
};

// A program beside the test binary, or name itself when it is a full path.
std::string ProgramPath(const std::string& name);

// Copies the named files beside the test binary (a name may hold a
// subfolder, made alike) into folder (made root's, mode 0755, as the module
// trust rules want it) for a test that runs one of them as another user,
// whom the build folder may keep out (a checkout below a home of mode
// 0700). The folder's path.
std::string CopyProgramsForAnotherUser(const std::string& folder, const std::vector<std::string>& names);

// Starts name with arguments; its standard error goes to a pipe.
pid_t StartProgram(const std::string& name, const std::vector<std::string>& arguments, int* errorPipe = nullptr);
ProgramResult WaitProgram(pid_t process, int errorPipe = -1);
ProgramResult RunProgram(const std::string& name, const std::vector<std::string>& arguments = {});
// What a shell command line writes to its standard output (its errors
// dropped).
std::string CommandOutput(const std::string& commandLine);
