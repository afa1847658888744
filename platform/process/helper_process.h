// Helper processes: programs of our own that the service starts for a job it
// will not run in its own address space (a downloaded proxy script), with
// limits on CPU time and memory, and ended at a time limit whatever they do.
// A program is started only when it passes the trust rules of module files
// (trusted_module.h), so that nothing a user can write runs as the service,
// and what runs is the file the rules looked at, never its name again.
//
// Thread-safety: every call is safe from any thread. The child has ended and
// been reaped when the call returns: no process outlives it, and no thread
// is started for it.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct HelperLimits {
    DWORD timeLimit = 10000;          // milliseconds from the start
    DWORD cpuSeconds = 10;            // CPU time; the kernel ends the child past it
    std::uint64_t memoryBytes = 0;    // address space of the child
    size_t maxOutput = 65536;         // bytes of standard output kept
    // The accounts the child may run as, the first that exists taken;
    // empty: the caller's own. For a caller that is root the child then
    // has that account's uid and primary group and no other, no
    // capabilities (its bounding set empty too) and no way to gain any
    // (no_new_privs), an environment of PATH alone, and it is not dumpable:
    // it runs an image the account cannot read (execute_only_copy.h), so
    // that no other process of the account may attach to it.
    std::vector<std::string> accounts;
};

enum class HelperOutcome {
    Finished,   // the child exited or was ended by its limits; exitCode tells
    TimedOut,   // killed at the time limit
    Stopped,    // killed because stopRequested answered true
    TooMuch,    // killed because its output passed maxOutput
    Failed,     // not started: the last error tells why
};

// Runs the program at path (Windows form) with arguments, as
// limits.accounts says, writes input to its standard input and closes it,
// and collects its standard output into output until the child ends. The
// child's error output goes to /dev/null and it inherits no other
// descriptor. stopRequested (may be null) is asked between waits of at
// most 50 ms. exitCode: the exit status, or 128 plus the number of the
// signal that ended the child. Failed with ERROR_ACCESS_DENIED for a
// program that is not trusted, ERROR_FILE_NOT_FOUND for a missing one,
// ERROR_NO_SUCH_USER when none of the accounts exists.
HelperOutcome RunHelperProcess(const std::wstring& path, const std::vector<std::string>& arguments,
                               const std::string& input, const HelperLimits& limits, bool (*stopRequested)(),
                               std::string& output, DWORD& exitCode);
