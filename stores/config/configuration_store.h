// The backup configuration of the machine in conf.dat (Config folder): the
// backup sets with their folder items and rules, the global exclusions and
// the file-system selection. ConfigurationStore loads them into memory and
// saves them back; it also owns the file's schema (Create, Upgrade,
// AddSetGuids) and checks downloaded server configurations (Validate).
//
// conf.dat holds what the user chose, so it is never emptied because of a
// passing failure. A load or save that meets another process's lock
// outlasting the busy timeout, an I/O error or a failed upgrade fails and
// leaves the file as it is; a store whose load failed holds empty sets and
// refuses to save them over the file. Only a file whose damage is
// confirmed (database_damage.h: a read error SQLite reports as damage is
// not) or one with some but not all of the tables is made anew, and the
// old file is first moved aside to "conf.dat.unusable-<time>" beside it,
// its parameters copied into the new file as far as they read.
//
// Damage confirmed in the rows of a table ends the reading of that table
// only: the store loads what still reads, logs the damage, and its next
// save sets the damaged file aside and writes a new one.
//
// A file of a newer program's layout (a schema version, or a column this
// program does not know) is never upgraded or written: it loads read-only
// and Save refuses.
//
// Users: the backup run (loads at the start of every run, saves after it
// changed sets), the scans, the server configuration merge and request,
// and the configuration utility. The store holds no connection between
// Load and Save.
//
// Thread-safety: a store is used by one thread at a time; the service and
// the configuration utility share the file through SQLite's file locks and
// the busy timeout.
#pragma once

#include "stores/database/database_file.h"
#include "stores/selection/backup_set_list.h"
#include "stores/selection/path_selection_tree.h"

#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>
#include <vector>

class ConfigurationStore {
public:
    // Loads conf.dat; creates the tables when the file is new or unusable.
    // Never fails: on a failed load the store is empty and IsLoaded false.
    explicit ConfigurationStore(int busyTimeoutMs = kDatabaseBusyTimeout);
    ~ConfigurationStore() = default;
    ConfigurationStore(const ConfigurationStore&) = delete;
    ConfigurationStore& operator=(const ConfigurationStore&) = delete;

    // Replaces the sets and the file-system selection with conf.dat's.
    // Logs and answers false on failure, the store then being unchanged.
    bool Load();
    // Writes the file-system selection and the sets in one transaction and
    // gives every set its new row id. False, without touching the file,
    // while the store holds no successfully loaded configuration or was
    // loaded from a file of a newer layout.
    [[nodiscard]] bool Save();
    bool IsLoaded() const { return loaded; }
    bool IsReadOnly() const { return readOnly; }

    BackupSetList& GetSets() { return sets; }
    PathSelectionTree& GetFilesystem() { return filesystem; }

    // True when the file is a configuration database of a known layout,
    // upgraded where needed, or of a newer one (left as it is).
    static bool Validate(const wxString& path, int busyTimeoutMs = kDatabaseBusyTimeout);
    // Drops and creates the tables sets and fsitems and, unless setsOnly,
    // rules, exclusions, filesystem and params. Without a database, conf.dat
    // is opened, changed in one transaction and closed. Throws
    // wxSQLite3Exception.
    static void Create(wxSQLite3Database* database, bool setsOnly);
    // Brings an older layout up to date in one transaction (rows and set ids
    // kept); a newer layout is left as it is. False, logged, when a table is
    // missing or on a database error.
    // REQUIRES: no transaction open on database.
    static bool Upgrade(wxSQLite3Database& database);
    // Why the open file is of a newer program's layout: its schema version
    // or a column this program does not know; empty when it is not. Throws
    // wxSQLite3Exception.
    static wxString DescribeNewerLayout(wxSQLite3Database& database);
    // Rebuilds sets and fsitems of the layout without set guids, giving
    // every set a new guid and keeping its id. Throws wxSQLite3Exception.
    // REQUIRES: a transaction open on database.
    static void AddSetGuids(wxSQLite3Database& database);

    // Opens the configuration file at path as UTF-8 and registers NewGuid
    // on the connection. Throws wxSQLite3Exception.
    static void OpenConfigFile(wxSQLite3Database& database, const wxString& path,
                               int busyTimeoutMs = kDatabaseBusyTimeout);

    // SQL function NewGuid(): a new GUID, 36 lower-case characters without braces.
    class wxSQLite3NewGuidFunction : public wxSQLite3ScalarFunction {
    public:
        void Execute(wxSQLite3FunctionContext& context) override;
    };

private:
    // What the file turned out to be.
    enum class FileState {
        Current,  // every table, current layout
        Newer,    // a newer program's layout: read only
        New,      // no table at all: a new file
        Unusable, // damage confirmed, or only some of the tables
        Failed,   // a passing error: the file was left as it is
    };

    static FileState UpgradeFile(wxSQLite3Database& database, int busyTimeoutMs);
    // Unusable only for damage that ConfirmDatabaseDamage bears out.
    static FileState StateOfError(const wxSQLite3Exception& error, wxSQLite3Database& database, int busyTimeoutMs);
    // Moves an unusable file aside (unless new), creates every table and
    // copies the parameters that still read from the old file.
    bool Recreate(FileState state);
    FileState LoadFile();
    // Opens conf.dat for a save and brings it to the current layout,
    // re-creating an unusable file. False, logged, when it cannot.
    bool OpenForSave(wxSQLite3Database& database);
    void SaveFilesystem(wxSQLite3Database& database);
    void SaveSets(wxSQLite3Database& database, std::vector<std::int64_t>& setIds);

    const int busyTimeoutMs;
    BackupSetList sets;
    PathSelectionTree filesystem;
    bool loaded = false;
    bool readOnly = false;
    // Loaded from a file with damaged rows: set aside before the next save.
    bool damaged = false;
};
