// The local databases: every SQLite file the system keeps on the machine.
//
// database/  the shared ground: opening a file the system's way, the
//            transaction guard, the process-wide lock of a store, quoting,
//            telling damage from a failed read and keeping an unusable
//            file, and the operations the wrapper lacks (copying tables of
//            a database file in, page counts, column test, SQL dump).
// state/     state.dat in the Data folder: its schema, creation and upgrade
//            at service start (PrepareStateDb), and the backup history.
// Further stores (configuration, manifest, scan cache, change journal,
// file states, restore requests, backup-time hashes) live in folders of
// their own beside these and build on database/.
//
// Users: the service (start-up, backup engine, sender, restore agent) and
// the desktop programs, which open the same files directly; several
// processes and threads may have one file open at once.
//
// Conventions every store keeps:
// - A connection is a wxSQLite3Database over the system SQLite, opened with
//   OpenDatabaseFile: Windows-form path, busy timeout 60000 ms, and the
//   encoding pragma only where the store asks for one (conf.dat is UTF-8 by
//   pragma; state.dat gets none and is UTF-8 because the wrapper opens files
//   by their UTF-8 name).
// - Every write happens inside "begin transaction" / "commit transaction";
//   a failure is answered with "rollback transaction" (DatabaseTransaction).
// - Database errors are logged with the primary result code and the
//   wrapper's text, "(%d: %s)".
// - A file is cleared or created anew only when it is really unusable: a
//   core table missing, or damage that ConfirmDatabaseDamage bears out (a
//   failed read is reported as damage too). The old file is first kept
//   beside it as "<file>.unusable-<time>". A busy, full or failing disk
//   fails the step, is logged and is tried again later: no data is wiped
//   on a transient error. A file with a schema version (user_version) is a
//   newer program's and is never cleared, upgraded or written over.
// - SQL never carries outside text: values (file paths given to ATTACH
//   among them) are bound as parameters, identifiers are quoted with
//   QuoteIdentifier.
//
// Thread-safety: a wxSQLite3Database object, and every store object holding
// one, is used by one thread at a time. Threads and processes share a file
// through SQLite's own file locks and the busy timeout; a store keeping a
// process-wide lock says so in its header.
#pragma once

#include "stores/database/database_damage.h"
#include "stores/database/database_file.h"
#include "stores/database/database_transaction.h"
#include "stores/database/sqlite_extensions.h"
#include "stores/database/store_lock.h"
