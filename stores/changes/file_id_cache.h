// The filter handler's process-wide map from a file's path to its id in the
// change journal (files.id), so that a pass over the filter log looks each
// file up once. The ids are valid only while their files rows exist: every
// journal operation that may delete files rows, or lose rows a pass added,
// empties the map (ClearFileIdCache).
//
// Thread-safety: every function is safe from any thread.
#pragma once

#include <wx/string.h>

#include <cstdint>

// The id remembered for the path; -1 when none is.
std::int64_t FindCachedFileId(const wxString& path);
void CacheFileId(const wxString& path, std::int64_t id);
// Forgets the id of one path (a renamed or deleted file).
void ForgetCachedFileId(const wxString& path);
// Forgets every id. Never fails.
void ClearFileIdCache();
