// SqliteManifest: one connection to a manifest file (manifest.dat in the
// Data folder, or a named copy), the client's record of what the servers
// hold: every file path ever backed up, each version of it as a patch row,
// and the user values, among them the manifest hash "_hash".
//
// Tables (column order matters, inserts are positional): user(key, value),
// files(filename, checksum), and patches / deleted_patches (file_id,
// backuptime, mtime, ctime, filesize, compressedsize, hash as a 20-byte
// BLOB, patchsize, attribs; primary key file_id, backuptime). All versions
// of a file lie in patches while its newest version is live, and all in
// deleted_patches once the newest is a deletion marker (filesize -1).
//
// The current manifest (kCurrentManifestName) follows the state value
// "manifestnumber": whenever the number moved since the object opened, its
// next call closes the old file and opens the new one (the reopen rule), so
// every thread and process holding the current manifest moves to a freshly
// downloaded one without any message. A manifest opened by name never
// moves.
//
// A read-only object never writes: no table creation or upgrade, and the
// setters, Clear and the import do nothing. It also reads files of the old
// layout without files.checksum.
//
// An object whose open failed stays, with a closed connection; callers
// test IsOpen before use. The getters that do not say otherwise let the
// wrapper's wxSQLite3Exception reach the caller.
//
// Thread-safety: an object is used by one thread at a time; threads that
// work on the manifest at once hold objects of their own, and connections
// share the file through SQLite's locks and the busy timeout. Only the
// reference count may be changed from any thread.
#pragma once

#include "runtime/text/name_key_set.h"
#include "stores/database/raw_statement.h"
#include "stores/manifest/manifest_statements.h"
#include "stores/manifest/patch_info.h"

#include <wx/stream.h>
#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Name keys: a million names are read into it at the speed SQLite yields
// them, with no wide string made for each.
using FilenameCache = NameKeySet;
// What a backup run compares a live file with: its newest version's
// backup time, modification time and size.
struct NewestVersion {
    std::uint32_t backuptime = 0;
    std::uint32_t mtime = 0;
    std::int64_t filesize = 0;
};
// Called with a live file's name key (its stored UTF-8) and newest version.
using NewestVersionFound = std::function<void(std::string_view key, const NewestVersion& version)>;

// A file's newest version with the stored checksum of its file record;
// no version when the manifest holds none.
struct StoredVersion {
    std::unique_ptr<PatchInfo> version;
    std::int32_t checksum = 0;
};

// A file directly in a folder with the numbers of its version at the asked
// time (compressedsize and patchsize 0). Plain members, so that a folder of
// many files grows its list by moving entries, not copying them.
struct ManifestFileEntry {
    std::wstring name;
    PatchNumbers info;
};

// The name under which the current manifest is opened.
inline constexpr wchar_t kCurrentManifestName[] = L":default:";

class SqliteManifest {
public:
    // Opens `name`: kCurrentManifestName, or the full path of a file.
    SqliteManifest(const wxString& name, bool readOnly);
    SqliteManifest(const SqliteManifest&) = delete;
    SqliteManifest& operator=(const SqliteManifest&) = delete;

    // The reference count starts at 1; Release destroys the object when it
    // reaches 0 and returns the new count.
    void AddRef();
    int Release();

    bool IsOpen() const { return database.IsOpen(); }

    // Lets the reopen rule read "manifestnumber" only after stateChanges
    // moved: a count of changes to the machine's "state" key, kept by a
    // watcher armed before this call, and 0 while no watcher runs (every
    // call reads the number again). The first call after this one reads
    // it. stateChanges must outlive the object.
    void FollowStateChanges(const std::atomic<std::uint64_t>* stateChanges);

    // "_hash", or kDefaultManifestHash when the manifest holds none.
    wxString GetManifestHash();
    void SetManifestHash(const wxString& hash);
    // The value (empty for NULL), or defaultValue when the key is absent.
    wxString GetUserValue(const wxString& key, const wxString& defaultValue);
    // In autocommit; a failure is logged and nothing is stored.
    void SetUserValue(const wxString& key, const wxString& value);
    // In the order SQLite yields them.
    std::vector<wxString> GetUserKeys();

    // Whether the file has a live version (it is in the filename cache);
    // false, with the cache dropped, when a stop request of the calling
    // thread interrupts loading the cache.
    bool HasFile(const wxString& name);
    // Appends name when the file has a live version. No reopen rule.
    void FindFile(const wxString& name, std::vector<wxString>& names);
    // The names of all files with a live version, owned by the manifest and
    // valid until the next call; null when a stop request interrupted the
    // loading.
    const FilenameCache* GetFilenameCache();
    // The engine drops the cache when it adds files.
    void DropFilenameCache() { filenameCache.reset(); }

    // The version of the file at a time: 0 the newest in patches, -1 the
    // newest row of either table (a deletion marker included), other times
    // the newest version at or before it that is no deletion marker. Only
    // time -1 may ask for the stored file record checksum. Null when there
    // is none or on a database error (logged).
    std::unique_ptr<PatchInfo> GetPatchInfo(const wxString& name, std::int64_t time,
                                            std::int32_t* checksum = nullptr);
    // GetPatchInfo(name, -1, &checksum) of each name, in the order of
    // names, in one read transaction: one take of the file's read lock
    // instead of one per name. Empty on a database error (logged).
    std::vector<StoredVersion> GetNewestVersions(std::span<const wxString> names);
    // Reads of the calling thread from BeginReads to EndReads share one read
    // transaction: one take of the file's read lock instead of one per read
    // (some 10 syscalls and a check of the page cache). A writer waits
    // until EndReads, so callers end it within a bounded number of reads
    // (ManifestReads). A failed begin is logged, and the reads go one by
    // one; a reopen on the way leaves the rest of them so.
    // REQUIRES: between the two, no call that begins a transaction of its
    // own (GetNewestVersions, Clear, the import, the engine's writes).
    void BeginReads();
    void EndReads();
    // GetPatchInfo(name, 0) of every live file in one read, for callers
    // that would otherwise ask for each file in turn: found is called for
    // each, in no set order. False, after some calls, when a stop request
    // of the calling thread interrupts the read or on a database error
    // (logged). The manifest is not reopened here, which would drop the
    // filename cache a caller holds.
    bool ReadNewestVersions(const NewestVersionFound& found);
    // Replaces names with the live files whose newest version is a patch
    // and that have no whole-file version at or after `since`. On a
    // database error (logged) names holds what was gathered.
    void GetFilesToRebase(std::vector<wxString>& names, std::int64_t since);
    // Every name below the folder, at any depth, by the rule of time: 0
    // the names with a live version, -1 every name ever backed up, other
    // times the names whose newest version at or before it is no deletion.
    // On a database error (logged) the names read so far.
    std::vector<wxString> GetRecursiveChildren(const wxString& folder, std::int64_t time);
    // The browsing queries of the file manager (manifest_browsing.cpp).
    // time is 0 for the latest backup, -1 for everything ever backed up,
    // else a backup time T: a file counts by its newest line at or before T
    // in patches and, apart, in deleted_patches, when that line is no
    // deletion. HasFile and HasChildren throw wxSQLite3Exception on a
    // database error (also when the manifest is not open); the list queries
    // log it and return false.
    bool HasFile(const wxString& name, std::int64_t time);
    bool HasChildren(const wxString& folder, std::int64_t time);
    // The drives "A:" to "Z:" and network roots "\\server" holding files at
    // the time; the list keeps what was added before an error.
    bool GetRoots(std::vector<wxString>& roots, std::int64_t time);
    // The names of the sub-folders directly in the folder, each once.
    bool GetFolderChildren(const wxString& folder, std::vector<wxString>& names, std::int64_t time);
    bool GetFileChildren(const wxString& folder, std::vector<ManifestFileEntry>& files, std::int64_t time);
    // Every version of the file from both tables, newest first; on a
    // database error (logged) the lines read so far.
    std::vector<PatchInfo> GetPatchLines(const wxString& name);

    // Appends the backup times of the live versions in ascending order;
    // false when the manifest is not open or on a database error (logged).
    bool GetBackupTimes(std::vector<std::int64_t>& times);
    // Deletes every row in one transaction; errors are logged.
    void Clear();
    // Replaces the whole content with the servers' manifest text, in one
    // transaction; false leaves the previous content (manifest_import.cpp).
    [[nodiscard]] bool ImportManifest(wxInputStream& stream);

    // For the engine's batch update and the desktop programs' browsing:
    // the connection and its prepared statements. No reopen rule; callers
    // begin their work with an operation that applies it.
    wxSQLite3Database& GetDatabase() { return database; }
    wxSQLite3Statement& GetStatement(ManifestStatement statement)
    {
        return statements[static_cast<int>(statement)];
    }
    // Receives the text handed to StringCallback (NamesThroughCallback).
    void SetStringCallback(std::function<void(const wxString&)> callback);

    // HasAdditionalSlash(prefix_length, filename): the index of the first
    // backslash at or after prefix_length + 1, else 0.
    class wxSQLite3HasAdditionalSlashFunction : public wxSQLite3ScalarFunction {
    public:
        void Execute(wxSQLite3FunctionContext& context) override;
    };
    // StringCallback(text): hands the text to the manifest's callback, if
    // any, and returns NULL.
    class wxSQLite3StringCallbackFunction : public wxSQLite3ScalarFunction {
    public:
        void Execute(wxSQLite3FunctionContext& context) override;
        std::function<void(const wxString&)> callback;
    };

private:
    ~SqliteManifest();

    void Open();
    void Close();
    void ApplyReopenRule();
    // GetPatchInfo's query; throws wxSQLite3Exception.
    std::unique_ptr<PatchInfo> QueryPatchInfo(const wxString& name, std::int64_t time, std::int32_t* checksum);
    void PrepareStatements();
    void FinalizeStatements();
    // Runs Clear's deletes; REQUIRES: inside a transaction.
    void DeleteAllRows();

    std::atomic<int> referenceCount{1};
    // "manifestnumber" when opened as the current manifest, else -1.
    int manifestNumberAtOpen = -1;
    const std::atomic<std::uint64_t>* stateChanges = nullptr;
    std::uint64_t stateChangesSeen = 0; // 0: the number is read at the next call
    const wxString name;
    const bool readOnly;
    // False for a read-only file of the old layout.
    bool hasChecksumColumn = true;
    HandleDatabase database;
    std::array<wxSQLite3Statement, kManifestStatementCount> statements;
    std::unique_ptr<FilenameCache> filenameCache;
    // Whether BeginReads began the open transaction, which EndReads ends.
    bool readsBegun = false;
    wxSQLite3HasAdditionalSlashFunction hasAdditionalSlash;
    wxSQLite3StringCallbackFunction stringCallback;
};

// Releases a manifest when its holder goes away.
struct ManifestReleaser {
    void operator()(SqliteManifest* manifest) const { manifest->Release(); }
};
using ManifestPtr = std::unique_ptr<SqliteManifest, ManifestReleaser>;

// A read transaction of a manifest for a loop of reads, let go every
// kReadsHeld calls of Next so that a writer waits at most that long.
// Thread-safety: belongs to the thread reading the manifest.
class ManifestReads {
public:
    static constexpr int kReadsHeld = 1000;

    explicit ManifestReads(SqliteManifest& manifest) : manifest(manifest) { manifest.BeginReads(); }
    ~ManifestReads() { manifest.EndReads(); }
    ManifestReads(const ManifestReads&) = delete;
    ManifestReads& operator=(const ManifestReads&) = delete;

    // Called once a read of the loop.
    void Next()
    {
        if (++reads % kReadsHeld != 0)
            return;
        manifest.EndReads();
        manifest.BeginReads();
    }

private:
    SqliteManifest& manifest;
    int reads = 0;
};
