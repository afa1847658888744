// Telling a damaged database file from a read that failed, and keeping an
// unusable file beside the one that replaces it.
//
// SQLite fills a page it could not read whole with zeros and then reports
// the page as damaged (SQLITE_CORRUPT, SQLITE_NOTADB): such a code is no
// proof that the file is damaged. A store that would recreate itself on
// such a code first asks ConfirmDatabaseDamage, and keeps the old file
// beside the new one (SetDatabaseFileAside, CopyDatabaseFileAside) before
// it wipes anything.
//
// The file's bytes are read through SQLite's own file object, never
// through a descriptor of ours: closing one would drop the locks SQLite's
// connections in this process hold on the file.
//
// Thread-safety: the functions keep no state and use connections of their
// own.
#pragma once

#include <wx/string.h>
#include <wx/wxsqlite3.h>

enum class DatabaseDamage {
    Confirmed, // every byte reads, and SQLite finds them damaged or no database
    None,      // SQLite reads the whole file and finds it sound
    Unknown,   // the file could not be read whole or checked (logged)
};

// Opens the main file of `database` anew on a connection of its own (with
// the busy timeout given), reads every byte, and checks the header and,
// with PRAGMA quick_check, every page. Never throws.
DatabaseDamage ConfirmDatabaseDamage(wxSQLite3Database& database, int busyTimeoutMs);

// Moves the file at the Windows-form path, and a journal that would be
// played back into its successor, to "<file>.unusable-<local time>" beside
// it. Logged; the path it was moved to, empty when it stays where it was.
wxString SetDatabaseFileAside(const wxString& path);

// Writes a copy of the database at the Windows-form path to
// "<file>.unusable-<local time>" beside it, for a store that then clears
// the file in place. Logged; false when no whole copy was written.
bool CopyDatabaseFileAside(const wxString& path);
