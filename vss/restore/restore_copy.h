// Copying restored files into place. The data go to a new file beside the
// target (created exclusively, so nothing there is followed or reused),
// which is flushed, given the source's last-write time, and then takes the
// target's place in one step (ReplaceFileW, or a rename where there was no
// target). Whatever fails, a live file is either as it was or the whole
// new one, never cut short; the new file is deleted again.
//
// Sources are staged files: opened without following a link.
//
// Thread-safety: safe from any thread; SetRestoreReadFunction is for tests,
// before copies run.
#pragma once

#include "platform/base/win_types.h"

#include <wx/string.h>

#include <functional>

enum class CopyStep { OpenSource, CreateCopy, Read, Write, Replace };

struct CopyFailure {
    CopyStep step = CopyStep::OpenSource;
    DWORD error = ERROR_SUCCESS;
};

// Copies source over target (or to it, when there is none); failure tells
// the step that failed and its Windows error.
bool CopyRestoredFile(const wxString& source, const wxString& target, CopyFailure& failure);

// Copies source into the new (empty) file, flushes it and gives it the
// source's last-write time; the new file stays where it is.
bool CopyToNewFile(const wxString& source, const wxString& newFile, CopyFailure& failure);

// A new empty file "~MR<hex>.tmp" in the folder; empty text, with the last
// error set, when none could be made.
wxString CreateRestoreTempFile(const wxString& folder);

// Such a file in the service's temporary folder; empty text, logged, when
// there is none ("Restore: GetTempPath() failed: %d") or no file could be
// made ("Restore: GetTempFilename() failed: %d").
wxString MakeRestoreTempFile();

// Deletes what the path names (its last component may be a pattern), a
// folder with everything below it, links as links: SHFileOperationW's
// result, 0 on success.
int DeleteFileTree(const wxString& path);

// The read that copies use; an empty function restores ReadFile. For
// tests, which fail reads on purpose.
void SetRestoreReadFunction(std::function<BOOL(HANDLE, void*, DWORD, DWORD*)> read);
