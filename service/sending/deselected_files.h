// What a backup run does with a file of state 2 (deselected or gone): the
// rule that decides both whether a run has deletions to send and which
// files the sender deletes on the servers.
#pragma once

#include <wx/string.h>

class SqliteManifest;

enum class DeselectedFile {
    // The service's own files: the manifest has them and no selection
    // does; they are never forgotten.
    Kept,
    // Names the servers never had, such as the run's fixed "quib.log" when
    // it does not exist: their state goes without a deletion.
    Forgotten,
    // Deleted on the servers.
    Deleted,
};

DeselectedFile ClassifyDeselectedFile(const wxString& name, SqliteManifest& manifest);
