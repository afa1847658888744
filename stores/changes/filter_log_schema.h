// The schema of changes.dat: opening the file, checking its tables, and
// creating them; the statements are part of the file format and kept
// exactly as older files carry them.
//
// Thread-safety: REQUIRES the change journal's lock (changes_database_lock.h)
// for every call but OpenChangesDatabase.
#pragma once

#include "stores/database/database_file.h"

#include <wx/wxsqlite3.h>

// Opens changes.dat (Data file 3) on `database`. Throws wxSQLite3Exception.
void OpenChangesDatabase(wxSQLite3Database& database, int busyTimeoutMs = kDatabaseBusyTimeout);

// True when the tables files and ops both exist; replaces the index of
// older versions (ops_filename_idx) by ops_filename_timestamp_idx, in one
// transaction. Throws wxSQLite3Exception.
bool ValidateFilterLogSchema(wxSQLite3Database& database);

// Drops and creates both tables with their indexes in one transaction: the
// journal's contents are gone. Throws wxSQLite3Exception.
void CreateFilterLogSchema(wxSQLite3Database& database);

// Makes the open `database` hold a valid journal: checks it, creates the
// tables when they are missing, and deletes and creates the file anew when
// SQLite finds it damaged. Losing contents that way (anything but a new,
// empty file) schedules the rescan. A passing error (busy, I/O, full disk)
// leaves the file untouched. Throws FilterLogUpdaterException, the database
// then being closed.
void PrepareFilterLog(wxSQLite3Database& database, int busyTimeoutMs);
