// Files one process publishes for others to read and never changes again:
// the client updates the service downloads, and the copy the elevated side
// runs. On Windows their security descriptor says so; here the mode bits,
// set on the open handle before the file takes its name, whatever the umask.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/base/win_types.h"

enum class PublishedFileMode {
    Readable,    // 0444: read by everyone, written by nobody
    Executable,  // 0555: read and run by everyone
    OwnerRunOnly // 0500: read and run by its owner alone
};

// Sets the mode of the file behind handle. FALSE with the error of the file
// system, or ERROR_INVALID_HANDLE for a handle without a descriptor.
BOOL SetPublishedFileMode(HANDLE file, PublishedFileMode mode);
