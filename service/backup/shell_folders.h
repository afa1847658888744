// Where each local user's shell folders (desktop, documents, music,
// pictures, videos) and those of all users lie, recorded in the manifest's
// user table after every manifest synchronisation, so that a restore can
// map these folders: "<account>\<label>" = the folder's path for every
// folder the user's "Shell Folders" key names, and "USERS" = the account
// names joined by "|". "All Users" stands for the machine's common folders.
//
// The users are the accounts with a profile (platform/environment/
// user_accounts.h: root and every account from uid 1000 with a home
// folder); their "Shell Folders" keys are written from the XDG user
// folders at start-up (platform/environment/system_keys.h).
//
// Thread-safety: runs on the backup run's thread with its manifest.
#pragma once

#include "stores/manifest/sqlite_manifest.h"

void StoreShellFolders(SqliteManifest& manifest);
