/*
 * Holds the SQL that creates the state tables and indexes and adds later columns to older files.
 * RecreateStateDb runs the core CREATE texts, and UpgradeInTransaction runs the ALTER and VSS
 * texts for what it finds absent. A column may therefore stand in both places, like rdiff, or in
 * an ALTER alone, like kept, which a new file gains in the upgrade after its creation.
 */
#include "stores/state/state_schema.h"

const char kCreateFileStatesTable[] =
    "CREATE TABLE file_states (\nstate INTEGER NOT NULL,\nfilename TEXT NOT NULL UNIQUE,\nrdiff BLOB,\npatchtime INTEGER\n)";
const char kCreateFileStatesIndex[] = "CREATE INDEX file_states_idx ON file_states(filename)";
const char kCreateHistoryTable[] =
    "CREATE TABLE history (\nbackup_id INTEGER PRIMARY KEY,\nstart_date INTEGER NOT NULL,\nend_date INTEGER NOT NULL,\n"
    "result INTEGER NOT NULL,\nfiles INTEGER NOT NULL,\nsize INTEGER NOT NULL,\ntype INTEGER NOT NULL DEFAULT 0\n)";
// No foreign key is declared, so SQLite neither checks backup_id and file_id nor removes details
// along with their run.
const char kCreateHistoryDetailsTable[] =
    "CREATE TABLE history_details (\nid INTEGER PRIMARY KEY,\nbackup_id INTEGER NOT NULL,\nfile_id INTEGER NOT NULL,\n"
    "flags INTEGER NOT NULL,\npatch_size INTEGER NOT NULL,\nfile_size INTEGER NOT NULL,\n"
    "prepare_time INTEGER NOT NULL,\nsend_time INTEGER NOT NULL,\nmtime INTEGER NOT NULL\n)";
const char kCreateHistoryDetailsFileIndex[] = "CREATE INDEX history_details_file_idx ON history_details(file_id)";
// Serves the readers' WHERE backup_id=?, both for the count and for a page.
const char kCreateHistoryDetailsBackupIndex[] = "CREATE INDEX history_details_backup_idx ON history_details(backup_id)";
// As INTEGER PRIMARY KEY, file_id is the row id itself and accepts the explicit values
// MigrateHistoryFiles inserts.
const char kCreateHistoryFilesTable[] = "CREATE TABLE history_files (\nfile_id INTEGER PRIMARY KEY,\nfilename TEXT NOT NULL\n)";
const char kCreateRestoresTable[] =
    "CREATE TABLE restores (\nrestore_id INTEGER PRIMARY KEY,\nrequest_time INTEGER NOT NULL,\nstart_time INTEGER,\n"
    "end_time INTEGER,\nresult INTEGER DEFAULT -1,\nmachine_id TEXT NOT NULL\n,machine_alias TEXT NOT NULL\n"
    ",encryption_key TEXT NOT NULL\n)";
const char kCreateRestoreFilesTable[] =
    "CREATE TABLE restore_files (\nrestore_id INTEGER NOT NULL,\nrestore_time INTEGER,\nmanifest_path TEXT NOT NULL,\n"
    "file_size INTEGER NOT NULL,\ntimestamp INTEGER NOT NULL,\nctime INTEGER NOT NULL,\nattributes INTEGER NOT NULL,\n"
    "target_path TEXT NOT NULL,\noverwrite INTEGER NOT NULL DEFAULT 0\n)";
// Without IF NOT EXISTS, this fails on an existing table, so the caller tests for it first.
const char kCreateVssRestoresTable[] =
    "CREATE TABLE vss_restores (\n   vss_restore_id INTEGER PRIMARY KEY,\n   request_time INTEGER,\n   start_time INTEGER,\n"
    "   end_time INTEGER,\n   result INTEGER,\n   staging_directory TEXT,\n   authoritative INTEGER\n)";
const char kCreateVssResultsTable[] =
    "CREATE TABLE vss_results (\n   vss_restore_id INTEGER,\n   backup_set_id INTEGER,\n   component_result INTEGER,\n"
    "   writer_status INTEGER,\n   restore_flags INTEGER\n)";

const char kAddFileStatesRdiffColumn[] = "ALTER TABLE file_states ADD COLUMN rdiff BLOB";
const char kAddFileStatesPatchTimeColumn[] = "ALTER TABLE file_states ADD COLUMN patchtime INTEGER";
// SQLite adds a NOT NULL column only with a non-null default; rows already present read as 0. The
// other added columns read as NULL there.
const char kAddRestoresInternalColumn[] = "ALTER TABLE restores ADD COLUMN internal INTEGER NOT NULL DEFAULT 0";
const char kAddRestoresRequesterColumn[] = "ALTER TABLE restores ADD COLUMN requester INTEGER";
const char kAddRestoresKeptColumn[] = "ALTER TABLE restores ADD COLUMN kept INTEGER";
