// cache.dat in the Data folder: what the last walks of the disk found, so
// that a backup run need not walk every folder again. set_contents holds
// every file the normal backup sets include, fs_contents every file under
// the file-system selection, vss_files the shadow-copy file list of each
// set and vss_watched_paths the paths the shadow-copy code watches.
//
// A path is stored at most once per contents table: a UNIQUE index on the
// path column and INSERT OR IGNORE keep it so, also when the service and the
// configuration utility write at the same time. Caches written before the
// index was unique are brought to it on open, duplicates dropped.
//
// Opening validates the file and brings older layouts up to date; a file
// without the contents tables gets them anew, and a damaged one (the
// damage confirmed: database_damage.h) is set aside as
// "cache.dat.unusable-<time>" and made anew; either way every walk is
// asked for again (state values set_scan, fs_scan, vss_scan). A passing
// failure (another process's lock outlasting the busy timeout, an I/O
// error, a read error reported as damage that the check does not bear out)
// and a file of a newer program's schema version leave the file alone, ask
// for the walks and leave the object closed: every operation then fails,
// logged, and changes nothing.
//
// Each operation is one transaction and logs its own errors; the bool
// results say whether it went through, and a failed write leaves the
// tables as they were.
//
// Users: the set and file-system walks (scan_walks.h), the backup engine,
// the shadow-copy file list, the always-excluded list (watched paths) and
// forgetting a network share.
//
// Thread-safety: one object per thread and task, opened for the work at
// hand and closed afterwards; SQLite's file locks and the busy timeout
// serialise the writers of all threads and processes.
#pragma once

#include "stores/database/database_file.h"
#include "stores/selection/path_selection_tree.h"

#include <wx/arrstr.h>
#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>
#include <functional>
#include <vector>

class StatMachine;
struct BackupSet;

// One file of a set's shadow-copy file list.
struct VssFileEntry {
    wxString setGuid;
    wxString filename;
    std::int64_t filesize = 0;

    bool operator==(const VssFileEntry&) const = default;
};

using VssFileList = std::vector<VssFileEntry>;

// The filters of the contents loads, for paths from elsewhere that must be
// filtered alike: a path naming an alternate data stream (a ":" at
// position 2 or later), and a path one of the sets includes.
bool IsStreamPath(const wxString& path);
bool IsIncludedByAny(const std::vector<const BackupSet*>& sets, const wxString& path, StatMachine& attributes);

class ScanCache {
public:
    explicit ScanCache(int busyTimeoutMs = kDatabaseBusyTimeout);
    ~ScanCache();
    ScanCache(const ScanCache&) = delete;
    ScanCache& operator=(const ScanCache&) = delete;

    bool IsOpen() const { return database.IsOpen(); }

    // Takes a path; false when no more are wanted.
    using PathTaker = std::function<bool(const wxString&)>;

    // The stored paths without empty ones; with skipStreams without paths
    // naming an alternate data stream (a ":" at position 2 or later); with
    // excludingSets without the paths one of those sets includes. Each goes
    // to take as it is read, so that hundreds of thousands of paths are
    // never held at once; a false from take ends the read. On a database
    // error the paths read so far went.
    bool LoadSetContents(const PathTaker& take, StatMachine& attributes, bool skipStreams,
                         const std::vector<const BackupSet*>* excludingSets);
    bool LoadFsContents(const PathTaker& take, StatMachine& attributes, bool skipStreams,
                        const std::vector<const BackupSet*>* excludingSets);

    // Paths already stored are left as they are.
    [[nodiscard]] bool AddSetContents(const wxArrayString& paths);
    [[nodiscard]] bool AddSetContentsFromSet(const PathSet& paths);
    [[nodiscard]] bool AddFsContents(const wxArrayString& paths);
    [[nodiscard]] bool AddFsContentsFromSet(const PathSet& paths);

    [[nodiscard]] bool RemoveSetContents(const wxArrayString& paths);
    [[nodiscard]] bool RemoveSetContentsFromSet(const PathSet& paths);
    [[nodiscard]] bool RemoveFsContents(const wxArrayString& paths);
    [[nodiscard]] bool RemoveFsContentsFromSet(const PathSet& paths);

    // Empties set_contents.
    bool InvalidateSetContents();

    // Delete the rows whose path matches the GLOB pattern. Paths inside
    // the pattern must have their metacharacters escaped (EscapeGlobPattern;
    // MakeShareContentsPattern for a share's rows). GLOB compares case.
    [[nodiscard]] bool RemoveMatchingFsContents(const wxString& pattern);
    [[nodiscard]] bool RemoveMatchingSetContents(const wxString& pattern);

    // Replaces all of vss_files.
    [[nodiscard]] bool SetVssFiles(const VssFileList& files);
    // Replaces the rows of the set's guid; each entry is stored with its own guid.
    [[nodiscard]] bool SetVssFilesForSet(const VssFileList& files, const wxString& setGuid);
    VssFileList GetVssFilesInBackupSet(const wxString& setGuid);

    // Replaces all of vss_watched_paths.
    [[nodiscard]] bool SetVssWatchedPaths(const PathSet& paths);
    PathSet GetVssWatchedPaths();

private:
    // The two contents tables share every operation.
    struct ContentsStatements {
        explicit ContentsStatements(const char* name) : name(name) {}

        const char* name; // "set" or "fs", for the log
        wxSQLite3Statement insert;
        wxSQLite3Statement select;
        wxSQLite3Statement remove;
        wxSQLite3Statement removeMatching;
    };

    void Open();
    void PrepareStatements();
    bool LoadContents(ContentsStatements& contents, const PathTaker& take, StatMachine& attributes, bool skipStreams,
                      const std::vector<const BackupSet*>* excludingSets);
    // Runs the statement for each path of the list, then of the set, in one
    // transaction; change names it in the log ("add to", "remove from").
    [[nodiscard]] bool UpdateContents(ContentsStatements& contents, wxSQLite3Statement& statement, const char* change,
                        const wxArrayString* list, const PathSet* set);
    [[nodiscard]] bool AddContents(ContentsStatements& contents, const wxArrayString* list, const PathSet* set);
    [[nodiscard]] bool RemoveContents(ContentsStatements& contents, const wxArrayString* list, const PathSet* set);
    [[nodiscard]] bool RemoveMatchingContents(ContentsStatements& contents, const wxString& pattern);
    [[nodiscard]] bool ReplaceVssFiles(const VssFileList& files, wxSQLite3Statement& clear, const wxString* setGuid);

    const int busyTimeoutMs;
    wxSQLite3Database database;
    ContentsStatements setContents{"set"};
    ContentsStatements fsContents{"fs"};
    wxSQLite3Statement insertVssFile;
    wxSQLite3Statement clearVssFiles;
    wxSQLite3Statement clearVssFilesOfSet;
    wxSQLite3Statement selectVssFilesOfSet;
    wxSQLite3Statement clearVssWatchedPaths;
    wxSQLite3Statement insertVssWatchedPath;
    wxSQLite3Statement selectVssWatchedPaths;
};
