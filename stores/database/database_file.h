// Opening a database file the system's way, and telling a damaged file
// from a passing failure.
//
// Thread-safety: the functions keep no state; a database object is used by
// one thread at a time.
#pragma once

#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <initializer_list>

// How long a statement waits for another connection's lock before the
// wrapper reports SQLITE_BUSY.
constexpr int kDatabaseBusyTimeout = 60000;

enum class DatabaseEncoding {
    Default, // no pragma: SQLite's default for a new file (UTF-8 here)
    Utf8,    // "PRAGMA encoding='UTF-8'" before anything else
};

// The name SQLite opens for a Windows-form path (the drive map's file).
// Also what ATTACH must be given (bound as a parameter). Throws
// wxSQLite3Exception (SQLITE_CANTOPEN) when the path cannot be mapped.
wxString GetDatabaseFileName(const wxString& path);

// Opens, creating when absent, the database at the Windows-form path on
// `database` (closed first when open) and sets the busy timeout. In a
// folder given to the administrators' group the file becomes theirs to
// write too (platform/security/object_access.h). SQLite reads the file
// lazily: a file that is not a database shows up at the first statement.
// Throws wxSQLite3Exception.
void OpenDatabaseFile(wxSQLite3Database& database, const wxString& path,
                      int busyTimeoutMs = kDatabaseBusyTimeout,
                      DatabaseEncoding encoding = DatabaseEncoding::Default);

// True only for the primary result codes that may mean the file itself is
// damaged (SQLITE_CORRUPT, SQLITE_NOTADB). A read that failed gives them
// too, so a store confirms the damage (database_damage.h) before it clears
// or replaces the file. Every other code (busy, locked, I/O error, disk
// full, ...) is passing: the step fails and is tried again later. A missing
// core table counts as unusable too; the store finds it with
// FindMissingTable.
bool IsDatabaseUnusable(int code);

// The schema version (PRAGMA user_version) of a file that a later program
// wrote: this program's stores all keep 0 and never set one, so any other
// value is newer than this program knows, and such a file is never
// cleared, upgraded or written over. 0 for a file of this program's
// layouts. Throws wxSQLite3Exception.
int GetNewerSchemaVersion(wxSQLite3Database& database);

// Whether the main database has the table. SQLite's own rule for names
// (case ignored), unlike the wrapper's test, which matches with LIKE and so
// takes "_" for any character. Throws wxSQLite3Exception.
bool DatabaseTableExists(wxSQLite3Database& database, const wxString& table);

// The first of `tables` the main database lacks, empty when it has them
// all. Throws wxSQLite3Exception.
wxString FindMissingTable(wxSQLite3Database& database, std::initializer_list<const wchar_t*> tables);

// An SQL identifier in double quotes, inner double quotes doubled.
wxString QuoteIdentifier(const wxString& name);
