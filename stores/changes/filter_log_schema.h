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
// tables when they are missing, and sets the file aside
// ("changes.dat.unusable-<time>") and creates it anew when SQLite finds it
// damaged and the damage is confirmed (database_damage.h). Losing contents
// that way (anything but a new, empty file) schedules the rescan. A
// passing error (busy, I/O, full disk, a read error the check does not
// bear out) and a file of a newer program's schema version leave the file
// untouched. Throws FilterLogUpdaterException, the database then being
// closed.
void PrepareFilterLog(wxSQLite3Database& database, int busyTimeoutMs);
