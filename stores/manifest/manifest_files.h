// Which file is the current manifest. It is "manifest.dat" in the Data
// folder while the state value "manifestnumber" is 0, else that path with
// "." and the number appended (1 to 999). A download goes into a fresh
// number, so that objects holding the old file keep working until their
// next call moves them (the reopen rule of SqliteManifest); the old
// numbers are deleted afterwards.
//
// A number's file comes with SQLite's companions, its name followed by
// "-journal", "-wal" or "-shm": they belong to it, are deleted with it and
// keep the number taken. Every other name beginning with "manifest.dat"
// (the copies the option "saveoldmans" keeps among them) is left alone.
//
// Thread-safety: safe from any thread; the number lives in the registry.
#pragma once

#include "stores/manifest/sqlite_manifest.h"

#include <wx/string.h>

// The largest manifest number.
constexpr int kMaxManifestNumber = 999;

// The manifest path for a number; empty while the Data folder is unknown.
wxString GetManifestPathForNumber(int number);
wxString GetCurrentManifestPath();

// An empty name opens the current manifest, always giving an object. A
// name is a file of the Data folder: it is opened by its full path when it
// exists and is no folder; otherwise null, and nothing is created. The
// object may hold a closed connection (IsOpen).
ManifestPtr OpenManifest(const wxString& name, bool readOnly);

// Stores in "manifestnumber" the first number, from 0 on, whose file and
// companions are all absent. False, logged and with the number unchanged,
// when every number is taken.
bool SelectFreeManifestNumber();

// Deletes every numbered manifest but the current one, with its companions.
void DeleteStaleManifestFiles();
