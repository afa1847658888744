// The tables of a manifest file, created on writable opens, and the one
// upgrade older files need: the files.checksum column, filled from the
// versions already stored.
//
// Thread-safety: works on the caller's connection.
#pragma once

#include <wx/wxsqlite3.h>

// Creates the missing tables and, when files lacks checksum, adds the
// column and computes every file's checksum, all in one transaction (none
// when nothing is missing). Throws wxSQLite3Exception; nothing then changed.
void CreateManifestTables(wxSQLite3Database& database);
