#include "stores/database/database_file.h"

#include "platform/drives/drive_map.h"
#include "platform/security/object_access.h"

#include <sqlite3.h>

#include <string>

wxString GetDatabaseFileName(const wxString& path)
{
    std::string posixPath;
    // An empty path (Data folder unknown) would name the working directory.
    if (!path.empty() && ToPosixPath(path.ToStdWstring(), posixPath)) {
        // Names the drive map could not spell in UTF-8 cannot reach SQLite,
        // whose file names are UTF-8.
        const wxString fileName = wxString::FromUTF8(posixPath.data(), posixPath.size());
        if (!fileName.empty())
            return fileName;
    }
    throw wxSQLite3Exception(SQLITE_CANTOPEN, wxS("cannot map database path ") + path);
}

void OpenDatabaseFile(wxSQLite3Database& database, const wxString& path, int busyTimeoutMs,
                      DatabaseEncoding encoding)
{
    const wxString fileName = GetDatabaseFileName(path);
    if (database.IsOpen())
        database.Close();
    database.Open(fileName);
    // SQLite makes its files 0644; every administrator must be able to
    // write the stores. Its journals take the database's owner and mode. A
    // file of another owner stays as it is, and a write the mode refuses
    // fails as the database's own error.
    InheritFolderGroupAccess(std::string(fileName.utf8_str()));
    database.SetBusyTimeout(busyTimeoutMs);
    // Only a new, empty file takes the encoding; on any other it is a no-op.
    if (encoding == DatabaseEncoding::Utf8)
        database.ExecuteUpdate("PRAGMA encoding='UTF-8'");
}

bool IsDatabaseUnusable(int code)
{
    const int primaryCode = code & 0xff;
    return primaryCode == SQLITE_CORRUPT || primaryCode == SQLITE_NOTADB;
}

int GetNewerSchemaVersion(wxSQLite3Database& database)
{
    // This program's stores all keep version 0; any other was set by a
    // later program.
    return database.ExecuteScalar("PRAGMA main.user_version");
}

bool DatabaseTableExists(wxSQLite3Database& database, const wxString& table)
{
    wxSQLite3Statement statement = database.PrepareStatement(
        "SELECT count(*) FROM main.sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE");
    statement.Bind(1, table);
    return statement.ExecuteScalar() > 0;
}

wxString FindMissingTable(wxSQLite3Database& database, std::initializer_list<const wchar_t*> tables)
{
    for (const wchar_t* table : tables) {
        if (!DatabaseTableExists(database, table))
            return table;
    }
    return wxString();
}

wxString QuoteIdentifier(const wxString& name)
{
    wxString quoted = name;
    quoted.Replace(wxS("\""), wxS("\"\""));
    return wxS("\"") + quoted + wxS("\"");
}
