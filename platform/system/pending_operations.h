// Operations the machine carries out at its next start: file moves and
// deletions that must wait until nothing holds the file (what MoveFileExW
// with MOVEFILE_DELAY_UNTIL_REBOOT asks of Windows) and registry hives to be
// swapped for restored ones (RegReplaceKeyW, platform/registry/hive_folders.h).
//
// On Windows the system does both while it boots. Here the service does
// them when it starts: RunPendingOperations must be called by its start-up
// before anything reads the files or keys concerned and before its
// temporary folder is cleaned (the moved files wait there).
//
// The list is the file "PendingOperations" in the Windows folder, written
// whole through a new file renamed over it. Only the calling effective
// user may own it and nobody else may read or write it (mode 0600); a list
// that breaks this, or that is not in its own format, is refused
// (ERROR_ACCESS_DENIED, ERROR_BADDB) and left for an administrator. The
// format: per operation its kind letter ('M' move, 'H' hive, 'D' delete)
// and then its paths, each UTF-8 text ended by a null.
//
// Adding to the list links no toolkit (the installer helper adds
// deletions); carrying it out (pending_operations_run.cpp) needs the
// registry.
//
// Thread-safety: safe from any thread; one process (the service) writes
// the list.
#pragma once

#include "platform/base/win_types.h"

#include <functional>
#include <string>
#include <vector>

// MoveFileExW (platform/files/files.h) with this flag adds the move, or with
// no new name the deletion, to the list instead of making it.
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x4;

enum class PendingOperationKind : char {
    MoveFile = 'M',    // paths: the file, its new name (replaced when present)
    ReplaceHive = 'H', // paths: the key ("HKLM\SYSTEM"), the new hive folder, the old one's name
    // path: a file, a link (never its target) or an empty folder, removed
    // without following a link; a folder that is not empty stays, as
    // Windows leaves it at boot.
    DeleteFile = 'D',
};

struct PendingOperation {
    PendingOperationKind kind;
    std::vector<std::wstring> paths;
};

// Appends the operation to the list.
bool AddPendingOperation(const PendingOperation& operation);

// A move for the next start. The target's folder must exist on the file's
// file system (else ERROR_NOT_SAME_DEVICE), since the move is a rename.
bool SchedulePendingMove(const std::wstring& from, const std::wstring& to);

// A deletion for the next start (MoveFileExW with no new name).
bool SchedulePendingDelete(const std::wstring& path);

// Called for each operation that failed, with its error.
using PendingFailureReport = std::function<void(const PendingOperation& operation, DWORD error)>;

// Carries out every operation of the list in order and deletes the list.
// An operation that fails is dropped like the others, as Windows drops a
// failed move at boot, and reported when report is given. A move or
// deletion reaches its entries only through the folders its paths name:
// where a folder above an entry is now a symbolic link, it is refused with
// ERROR_CANT_RESOLVE_FILENAME and touches nothing. False when the list
// could not be read or some operation failed (the last error is the first
// failure's); true when there was nothing to do.
bool RunPendingOperations(const PendingFailureReport& report = {});
