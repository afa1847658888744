// Which paths belong to a backup run, and to which backup sets each one
// belongs. After the scans the run builds its file set (every path the
// reconciliation looks at) and the FileToSetsMap (path to the sets that
// include it), from which it writes simple.map (simple_map.h).
//
// A set includes a path when it is selected, is no exclusion set and
// BackupSet::IncludesFile holds; what a selected exclusion set includes
// stays out of the run. Paths come from the scan cache's set and
// file-system contents and from the change journal's changed files; paths
// only the file-system selection marks join the file set without a map
// entry, and the configuration's excluded files leave the file set (their
// map entries stay).
//
// Thread-safety: runs on the backup run's thread with stores of its own;
// returns early, its outputs partly filled, when the thread is asked to
// stop.
#pragma once

#include "runtime/text/name_key_set.h"
#include "service/backup/file_to_sets_map.h"
#include "vss/session/vss_writer_info.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

class ChangesDb;
class ConfigurationStore;
class ScanCache;
class StatMachine;
struct BackupSet;

// The system's ordinal order of texts: their UTF-16 forms compared code
// unit by code unit. It differs from the order of code points only where
// characters beyond U+FFFF meet U+E000 to U+FFFF.
struct Utf16Order {
    bool operator()(const wxString& left, const wxString& right) const;
};

// Utf16Order of the names of two entries of a NameKeySet.
struct KeyUtf16Order {
    bool operator()(const std::string_view* left, const std::string_view* right) const;
};

// Live path to its path inside the run's snapshot, for the files that
// shadow-copy writers name.
using SnapshotPathMap = std::unordered_map<wxString, wxString>;

// runStart: FILETIME of the run's start, the cut-off of the changed files.
void BuildBackupFileList(ConfigurationStore& configuration, ScanCache& scanCache, ChangesDb& changes,
                         std::int64_t runStart, NameKeySet& files, FileToSetsMap& map);

// For each selected, non-excluded set that includes the path: the path
// goes into files and the set into its map entry.
void MatchFileToSets(const std::vector<BackupSet>& sets, const wxString& path, StatMachine& attributes,
                     NameKeySet& files, FileToSetsMap& map);
// MatchFileToSets for each path. Stops after the current path when the
// thread is asked to stop.
void MatchFilesToSets(const std::vector<BackupSet>& sets, const wxArrayString& paths, StatMachine& attributes,
                      NameKeySet& files, FileToSetsMap& map);

// Each file of the snapshot's components joins files and its set's map
// entry by its live path, and snapshotPaths with its path in the snapshot.
void AddVssComponentFiles(const VssComponentFileMap& componentFiles, NameKeySet& files, FileToSetsMap& map,
                          SnapshotPathMap& snapshotPaths);
