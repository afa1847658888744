// Where a restore request writes one backed-up file: back to the place it
// was backed up from, below a chosen folder by its whole path, or below a
// chosen folder by its path under a source prefix; without overwrite, a name
// already taken gives way to the first free numbered name (" (1)", " (2)",
// ... on the first folder of the remainder, or before a file's extension).
//
// The manifest's names come from the servers, so they are checked before a
// target is built from them: the part of a name that lands below the target
// folder (or, back in place, the part below its root) may hold no empty, "."
// or ".." component, nor a drive or root of its own; a name outside the
// source prefix is refused too.
//
// Users: BuildRestoreRequest. Thread-safety: keeps no state; the existence
// tests look at the disk as the calling thread's user.
#pragma once

#include <wx/string.h>

// The candidates of the numbered target, " (1)" up to " (10000)".
inline constexpr int kMaxNumberedTarget = 10000;

enum class RestoreTargetResult {
    Chosen,
    UnsafeName,   // the name would leave the target folder
    NoFreeNumber, // every numbered candidate is taken
};

// The target of manifestPath. REQUIRES: sourcePrefix and targetFolder are
// empty or end with "\"; or sourcePrefix is one backed-up file's path
// (no "\" at its end) and targetFolder the path of the file it is restored
// to, which only that file may be.
RestoreTargetResult ChooseRestoreTarget(const wxString& manifestPath, const wxString& sourcePrefix,
                                        const wxString& targetFolder, bool overwrite, wxString& target);
