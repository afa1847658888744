// A program's image that the account it runs as may execute but not read.
// The kernel leaves a process that runs such an image non-dumpable from its
// execve on, so that no other process of that account (a shared one such as
// "nobody") can attach to it with ptrace, not even before the program's
// first instruction; a program the account may read would be dumpable again
// after its execve, whatever the parent set before.
//
// Thread-safety: safe from any thread.
#pragma once

#include <string>

// A sealed in-memory copy of the file program has open, owned by the calling
// process's user, mode 0111, for execveat(AT_EMPTY_PATH); name is what
// /proc shows for it. -1 with the last error set when it cannot be made.
int MakeExecuteOnlyCopy(int program, const std::string& name);
