// state.dat, the state database in the Data folder: the file states, the
// history of backup runs, and the restore and VSS-restore requests. Every
// process opens it directly; this module owns its schema, creates it,
// brings older layouts up to date and clears a damaged file.
//
// A file is cleared (every core table dropped and created empty, the VSS
// tables kept) only when it is unusable: a core table is missing, or SQLite
// finds it corrupt or not a database and the damage is confirmed
// (database_damage.h); when even clearing fails on such a file, it is
// deleted and created anew. Before either, a copy of the file is kept as
// "state.dat.unusable-<time>"; without a copy nothing is wiped. Any other
// error (a read error the confirmation does not bear out, another
// process's lock outlasting the busy timeout, a full disk) leaves the file
// as it is and fails the call, so that the start-up fails and is tried
// again rather than losing every file state and request. So does a file of
// a newer program's schema version, which is never touched.
//
// Thread-safety: each call works on connections of its own; SQLite's file
// locks arbitrate with other threads and processes. The service runs
// PrepareStateDb on its start-up thread before any worker exists.
#pragma once

#include "stores/database/database_file.h"

#include <wx/wxsqlite3.h>

// Opens state.dat (Data file 0) on `database`: no encoding pragma, so a new
// file is UTF-8. Throws wxSQLite3Exception.
void OpenStateDb(wxSQLite3Database& database, int busyTimeoutMs = kDatabaseBusyTimeout);

// Results of UpgradeStateDb.
enum StateDbLayout {
    kStateDbFailed = -1, // a passing error, or a newer file: left as it was
    kStateDbInvalid = 0, // unusable (damage confirmed): must be cleared
    kStateDbNew = 1,     // no file_states table: to be created
    kStateDbCurrent = 2, // valid and up to date
};

// Reads the layout from the tables and columns present and adds what older
// files lack, in one transaction; the rows are kept. Logs its errors.
StateDbLayout UpgradeStateDb(int busyTimeoutMs = kDatabaseBusyTimeout);

// Drops and creates the core tables in one transaction (the VSS tables are
// kept; the next upgrade adds what the new tables lack). Throws
// wxSQLite3Exception.
void RecreateStateDb(int busyTimeoutMs = kDatabaseBusyTimeout);

enum class StateDbStatus {
    Ready,    // current layout
    Unusable, // damaged beyond clearing: the file must go
    Failed,   // a passing error: try again later
};

// Upgrades; creates a new file's tables, or clears an unusable one (after
// keeping its copy), and checks again.
StateDbStatus ValidateOrClearStateDb(int busyTimeoutMs = kDatabaseBusyTimeout);

// Makes the file usable at service start: validate or clear, and delete
// and create anew a file that cannot even be cleared. False when the file
// is not usable now; nothing was wiped unless the file was unusable.
bool PrepareStateDb(int busyTimeoutMs = kDatabaseBusyTimeout);
