// Listing the files of writer components inside a snapshot, and the path
// helpers that the listing and the session share.
//
// Thread-safety: pure functions over the file system.
#pragma once

#include "vss/session/vss_writer_info.h"

#include <wx/string.h>

#include <cstdint>

// The directory with a trailing "\" (unless empty) followed by the
// relative path without its leading "\".
wxString JoinPath(const wxString& directory, const wxString& relative);

// Where the file lives outside the snapshot.
wxString GetLivePath(const VssComponentFile& file);

// Environment references expanded as the system sees them; the text
// unchanged when nothing expands.
wxString ExpandForUser(const wxString& text);

// The GUID path of the volume mounted at the root; empty when it is none.
wxString GetVolumeGuidName(const wxString& mountPoint);

// The root followed by the relative path with each part in the case the
// file system has it, found part by part; from the first part that is not
// found on, the rest is taken as it is.
wxString ResolveCasedPath(const wxString& root, const wxString& relative);

// True when an exclude's folder is the directory (or, recursive, above it)
// and its spec matches the name. Paths compare unexpanded, without case.
bool MatchesExcludeSpec(const wxString& directory, const wxString& name, const std::vector<VssFileSpec>& excludes);

// Walks the snapshot directory for the descriptor: files matching its spec
// (in every folder below when recursive), minus excluded ones, appended to
// files and added to size, each when given.
void EnumerateSnapshotFiles(const wxString& writerDirectory, const wxString& liveDirectory,
                            const wxString& snapshotDirectory, const VssFileSpec& fileSpec, bool recursive,
                            const std::vector<VssFileSpec>& excludes, VssComponentFileList* files,
                            std::int64_t* size);
