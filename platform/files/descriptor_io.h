// Whole reads and writes on POSIX descriptors, for the stand-ins that keep
// small files of their own (registry values, key files, crash dumps): one
// loop of each kind, so every caller retries interrupted calls, never trusts
// a size it was told, and never blocks on or follows what a user planted.
//
// Thread-safety: safe from any thread. WriteAll is async-signal-safe: it
// allocates nothing and takes no lock.
#pragma once

#include "platform/base/win_types.h"

#include <cstddef>
#include <sys/types.h>
#include <vector>

// Writes all size bytes at the file's position, or at offset without moving
// it when offset is not -1. False with errno set when a write fails;
// written, when given, receives the count written either way.
bool WriteAll(int file, const void* data, size_t size, size_t* written = nullptr, off_t offset = -1);

// Opens name in folder (a folder's descriptor, or AT_FDCWD for a path) for
// reading: without following a link in the last component (ELOOP), without
// blocking on a pipe or device, and only when it is a regular file (EACCES
// otherwise). -1 with errno set on failure.
int OpenRegularFile(int folder, const char* name);

// Reads the open file from its position to its end, whatever size it
// claims. False with errno set on failure, and with EFBIG when it holds more
// than limit bytes.
bool ReadAll(int file, size_t limit, std::vector<BYTE>& contents);
