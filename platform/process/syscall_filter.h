// The system calls left to a helper program that only computes on its
// input and looks names up (the proxy script helper): reading and writing
// what it has open, memory, time, signals of its own, read-only opens (the
// resolver's files and modules) and the sockets of a name look-up (inet,
// inet6, netlink, local). Any other call fails with EPERM and does
// nothing, so that code an interpreter was tricked into running can
// neither write a file, nor start a program, nor reach another process.
//
// The filter is built with libseccomp from one list of calls and the
// argument tests; a call of another architecture (and on x86-64 an x32
// call) ends the process.
//
// Thread-safety: applies to the calling thread and the threads it starts
// afterwards; call it before starting any.
#pragma once

// Makes the process non-dumpable (no other process of its account may
// attach to it) and installs the filter for good. REQUIRES: no_new_privs is set (the helper's
// parent sets it, helper_process.h), or the caller may gain no privilege
// anyway. False with errno when the kernel refused it.
bool RestrictToComputeAndLookups();
