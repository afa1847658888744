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
// subfolder, made alike; a full path is copied under its file name) into
// folder (made root's, mode 0755, as the module trust rules want it) for a
// test that runs one of them as another user, whom the build folder may
// keep out (a checkout below a home of mode 0700). The files are those a
// program loads beside itself too: none of the build's binaries has a
// run path into the build folder. The folder's path.
std::string CopyProgramsForAnotherUser(const std::string& folder, const std::vector<std::string>& names);

// What a copy of these programs needs beside it: each finds its library,
// extension and branding module beside its own file.
inline const std::vector<std::string> ServiceHostFiles{"vantorbackup", "libbackup.so", "oem.dll"};
inline const std::vector<std::string> FileManagerFiles{"vantorexplorer", "vantorshell.dll", "oem.dll"};

// For a test whose own program starts a program beside itself as another
// user (which it finds by the test program's path): runs this test again,
// alone, in a copy of the test program with the named files beside it, in
// a folder of its own below the temporary folder, and fails this test with
// the copy's output unless the copy passes. True once the copy has run;
// false in the copy itself, where the test goes on.
bool RanInACopyOfTheTestProgram(const std::vector<std::string>& besideIt);

// Starts name with arguments; its standard error goes to a pipe.
pid_t StartProgram(const std::string& name, const std::vector<std::string>& arguments, int* errorPipe = nullptr);
ProgramResult WaitProgram(pid_t process, int errorPipe = -1);
ProgramResult RunProgram(const std::string& name, const std::vector<std::string>& arguments = {});
// What a shell command line writes to its standard output (its errors
// dropped).
std::string CommandOutput(const std::string& commandLine);
