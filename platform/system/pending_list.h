// The list file of pending_operations.h, shared by the code that adds to it
// and the code that carries it out.
#pragma once

#include "platform/system/pending_operations.h"

#include <mutex>
#include <string>
#include <vector>

inline constexpr char kPendingListName[] = "PendingOperations";

// Held while the list is read and written.
extern std::mutex pendingListLock;

// The folder of the list (the Windows folder) as a POSIX path.
bool GetPendingListFolder(std::string& folder);

// False with ERROR_FILE_NOT_FOUND when there is no list.
// REQUIRES: pendingListLock held.
bool ReadPendingList(const std::string& path, std::vector<PendingOperation>& operations);
