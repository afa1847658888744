// C:\run: the folder of the service pipe's socket (named_pipe.h) and of the
// devices' sockets (device_io.h). Every user must reach the pipe's socket,
// so whoever makes the folder makes it 0755 whatever its umask (a daemon
// started first under umask 077 made it 0700, and no other user reached
// the service); and only a folder of a trusted owner that nobody else may
// write is taken, so nobody can put a socket of the service's name in its
// way.
//
// Thread-safety: safe from any thread and any process.
#pragma once

#include <string>

// The folder's POSIX path, made with every missing folder above it, each
// 0755, when missing. An existing folder of the caller's own that others
// cannot enter is set to 0755 on its descriptor. FALSE with
// ERROR_ACCESS_DENIED for a link, a file, a folder of an owner that is not
// trusted (trusted_owner.h) or one that group or others may write.
bool PrepareRunFolder(std::string& folder);
