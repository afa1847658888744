// Moves the test process into a mount namespace of its own, whose mounts
// nothing else on the machine sees (and whose later mounts do not spread
// back). False where this process may not (not root, no namespaces).
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

inline bool EnterOwnMountNamespace()
{
    return geteuid() == 0 && unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
