// One open configuration database (conf.dat, or a server configuration
// downloaded into a file of the same layout) with the prepared statements
// of the parameter operations and of the file-system selection clean-up.
// The server configuration merge works on two of them, closing and
// reopening the source's connection while it attaches that file.
//
// Parameters live in the params table: one row per setting, named by its
// settings section and key joined by a dot ("options.forcefs"), with a
// value of any SQLite type and a forced flag.
//
// A file of a newer program's layout (ConfigurationStore::
// DescribeNewerLayout) is opened read only: its params table is left as it
// is, and the object's writes and the merge into it refuse.
//
// Thread-safety: an object is used by one thread at a time; it holds its
// connection from construction to destruction.
#pragma once

#include "stores/database/database_file.h"

#include <wx/arrstr.h>
#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>

// SQLite's type codes of a parameter's value.
enum ConfigParamType {
    kConfigParamNone = 0,
    kConfigParamInteger = 1,
    kConfigParamFloat = 2,
    kConfigParamText = 3,
    kConfigParamBlob = 4,
    kConfigParamNull = 5,
};

// True when the integer has a 32-bit form, signed or unsigned: such a
// parameter reads as a 32-bit int (4294967295 as -1) and is written as a
// REG_DWORD. Anything wider would be cut.
bool FitsIn32Bits(std::int64_t value);

class ConfigDb {
public:
    // Opens the file at path (conf.dat when empty), makes sure params has
    // its forced column and prepares the statements. A failure is logged
    // and leaves the object unopened (empty path); so does ":memory:".
    explicit ConfigDb(const wxString& path = wxString(), int busyTimeoutMs = kDatabaseBusyTimeout);
    ~ConfigDb();
    ConfigDb(const ConfigDb&) = delete;
    ConfigDb& operator=(const ConfigDb&) = delete;

    // The file the object was opened on; empty when it is not open.
    const wxString& GetPath() const { return path; }
    wxSQLite3Database& GetDatabase() { return database; }
    // The file is of a newer program's layout: nothing may be written to it.
    bool IsReadOnly() const { return readOnly; }

    // Finalizes the statements and closes the connection, so that the file
    // can be attached elsewhere; ReopenConnection opens it again and
    // prepares the statements. PrepareStatements alone prepares them again
    // on the open connection (after its tables were replaced). The last two
    // throw wxSQLite3Exception.
    void CloseConnection();
    void ReopenConnection();
    void PrepareStatements();

    // Deletes the filesystem rows of the folders in one transaction; false,
    // logged, on a read-only file.
    [[nodiscard]] bool RemoveFilesystemFolders(const wxArrayString& folders);

    // Adds params when missing, or replaces one without the forced column
    // (its rows are lost). Throws wxSQLite3Exception.
    void EnsureParamsTable();
    // Reads the parameter into the outputs given. type: in, kConfigParamText
    // with text given asks for the value as text whatever its type; out,
    // the value's type. False when there is no such parameter, when its
    // type has no output given (a float never has), or on a database error.
    bool GetParam(const wxString& name, std::int64_t* integer, wxMemoryBuffer* bytes, wxString* text, bool& forced,
                  int& type);
    // An integer parameter as a truth value; false when absent or not an integer.
    bool GetParamBool(const wxString& name, bool& value);
    // An integer parameter that FitsIn32Bits (-1 does; 4294967296 does not).
    bool GetParamInt(const wxString& name, int& value);
    // The names, sorted, of every parameter or of the forced ones.
    bool ListParams(wxArrayString& names, bool forcedOnly);

private:
    void Open();
    void FinalizeStatements();

    wxString path;
    const int busyTimeoutMs;
    bool readOnly = false;
    wxSQLite3Database database;
    wxSQLite3Statement deleteFilesystemFolder;
    wxSQLite3Statement selectParam;
    wxSQLite3Statement selectParamNames;
    wxSQLite3Statement selectForcedParamNames;
};
