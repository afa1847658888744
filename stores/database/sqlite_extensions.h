// Operations on an open database that the stores need and the wrapper
// lacks. They raise the wrapper's exception on failure and log nothing;
// callers catch it around their transaction and log it in their own words.
// Each first checks that the database object is open.
//
// Thread-safety: none of their own; the caller owns the database object and
// uses it from one thread at a time.
#pragma once

#include <wx/stream.h>
#include <wx/string.h>
#include <wx/wxsqlite3.h>

#include <cstdint>
#include <initializer_list>

// Copies the named tables (rows only, no constraints, row ids numbered
// anew) of the database file at the Windows-form path into the main
// database, in one transaction through an attachment named "loadfrom".
// Nothing the file holds is run as SQL: its indexes, triggers and views are
// not copied, and a table it lacks fails the copy. On failure nothing stays
// copied or attached.
void LoadDatabaseFile(wxSQLite3Database& database, const wxString& path, std::initializer_list<const wchar_t*> tables);

// Copies the main database into a new file at the Windows-form path
// through SQLite's online backup, so that the copy is one consistent state
// even while other connections write (a plain file copy read meanwhile
// would be torn). An existing file at the path is refused (SQLITE_CANTOPEN)
// and left alone; a copy that failed part-way is deleted.
void CopyDatabaseToNewFile(wxSQLite3Database& database, const wxString& path);

// Pages on the free list, and all pages, of the main database.
std::uint32_t CountFreePages(wxSQLite3Database& database);
std::uint32_t CountPages(wxSQLite3Database& database);

// Whether the table has the column; the name is compared case-sensitively.
// A missing table is an error.
bool ColumnExists(wxSQLite3Database& database, const wxString& table, const wxString& column);

// Writes the whole database as SQL text (UTF-8): one transaction creating
// every table with its rows (row ids among the values unless a column
// "INTEGER" primary key carries them), then indexes, triggers and views.
// SQLite's own tables are left out: replaying the text makes them anew.
void DumpAsSql(wxSQLite3Database& database, wxOutputStream& output);

// The UTF-8 bytes of the text, without a terminator.
void WriteUtf8Text(wxOutputStream& output, const wxString& text);
