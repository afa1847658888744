// The one reading of a file's record in Windows terms, for the calls of
// files.h and folder_files.h alike.
//
// Thread-safety: safe from any thread.
#pragma once

#include "platform/files/files.h"

// lstat's record of path (relative to the folder descriptor, or AT_FDCWD)
// in Windows terms; false with errno set.
bool ReadAttributesAt(int folder, const char* path, WIN32_FILE_ATTRIBUTE_DATA& data);
