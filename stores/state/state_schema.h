// The tables of state.dat, as the statements that create them. The text is
// part of the file format: older files carry it in their schema, so it is
// kept exactly, line breaks included.
#pragma once

extern const char kCreateFileStatesTable[];
extern const char kCreateFileStatesIndex[];
extern const char kCreateHistoryTable[];
extern const char kCreateHistoryDetailsTable[];
extern const char kCreateHistoryDetailsFileIndex[];
extern const char kCreateHistoryDetailsBackupIndex[];
extern const char kCreateHistoryFilesTable[];
extern const char kCreateRestoresTable[];
extern const char kCreateRestoreFilesTable[];
extern const char kCreateVssRestoresTable[];
extern const char kCreateVssResultsTable[];

// Later columns, added to older files (and to new ones, so that every file
// ends up with the same layout).
extern const char kAddFileStatesRdiffColumn[];
extern const char kAddFileStatesPatchTimeColumn[];
extern const char kAddRestoresInternalColumn[];
// Who asked for a restore: the account its files are written as (NULL in
// requests stored before the column existed).
extern const char kAddRestoresRequesterColumn[];
// How many files an ended restore left as they were, the backed-up version
// written beside each under a new name (NULL before the column existed).
extern const char kAddRestoresKeptColumn[];
