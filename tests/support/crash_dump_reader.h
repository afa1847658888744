// Reads a dump the service wrote when it crashed (platform/crash), for a
// failed test's output: the signal, the faulting instruction and the code
// addresses found on the faulting thread's stack, each with its function
// and line where addr2line finds them. Return addresses among the stack's
// words are guesses: a word that points into code need not be one.
#pragma once

#include <string>

// Empty when there is no readable dump at path.
std::string DescribeCrashDump(const std::string& path);
